// A real `velmora-scheduler serve` for one test file: a free loopback port, a
// store and recordings root in a temporary folder, the page's files from the
// source tree. Stopped with SIGTERM (it must exit by itself).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './wait.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceRoot = path.resolve(here, '../../..');

export function schedulerProgram() {
    const program = process.env.VELMORA_SCHEDULER
        || path.join(sourceRoot, 'build/release/scheduler/velmora-scheduler');
    if (!fs.existsSync(program))
        throw new Error(`velmora-scheduler not found at ${program}: build it, or set VELMORA_SCHEDULER`);
    return program;
}

export const webDir = () => process.env.VELMORA_WEB_DIR || path.join(sourceRoot, 'web');

export class Scheduler {
    // A new temporary home (store, roots); `extra` arguments go to serve.
    // `listen`: the address to listen on (beyond loopback the service wants its token).
    static async start({ extra = [], env = {}, listen = '127.0.0.1' } = {}) {
        const scheduler = new Scheduler(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-web-')), extra, env);
        scheduler.listen = listen;
        await scheduler.launch();
        return scheduler;
    }

    constructor(home, extra, env) {
        this.home = home;
        this.state = path.join(home, 'state');
        this.root = path.join(home, 'Radio');
        fs.mkdirSync(this.root, { recursive: true });
        this.extra = extra;
        this.env = env;
        this.port = 0;
        this.child = null;
        this.log = '';
        this.listen = '127.0.0.1';
        this.token = '';
    }

    get origin() { return `http://127.0.0.1:${this.port}`; }

    // Starts serve: first on port 0 (the service picks a free one and logs
    // it), again after a stop on the same port and store.
    async launch() {
        const args = ['serve', '--listen', `${this.listen}:${this.port}`, '--state', this.state, '--root', this.root,
            '--web', webDir(), ...this.extra];
        const child = spawn(schedulerProgram(), args, {
            env: { ...process.env, HOME: this.home, XDG_STATE_HOME: path.join(this.home, 'xdg-state'), ...this.env },
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        this.child = child;
        child.stdout.on('data', (chunk) => { this.log += chunk; });
        child.stderr.on('data', (chunk) => { this.log += chunk; });
        this.exit = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
        const since = this.log.length;
        const port = await waitFor(() => {
            if (child.exitCode !== null || child.signalCode) throw new Error(`velmora-scheduler serve exited at start:\n${this.log}`);
            const listening = /listening on \S+:(\d+)/.exec(this.log.slice(since));
            return listening ? Number(listening[1]) : null;
        }, { timeout: 20000, what: 'the scheduler to listen' }).catch((error) => {
            child.kill('SIGKILL');
            throw new Error(`${error.message}\n${this.log}`);
        });
        this.port = port;
        await waitFor(async () => {
            const response = await fetch(`${this.origin}/api/status`);
            return response.ok || response.status === 401;
        }, { what: 'the API to answer' });
    }

    // SIGTERM, and the exit it must make by itself.
    async stop() {
        if (!this.child || this.child.exitCode !== null || this.child.signalCode) return;
        this.child.kill('SIGTERM');
        const { code, signal } = await this.exit;
        this.child = null;
        if (code !== 0) throw new Error(`velmora-scheduler exited with ${code ?? signal} on SIGTERM:\n${this.log}`);
    }

    async close() {
        try { await this.stop(); } finally { fs.rmSync(this.home, { recursive: true, force: true }); }
    }

    // The API, straight from the test (for setting up and for checking what the page did).
    async api(method, apiPath, body) {
        const response = await fetch(`${this.origin}${apiPath}`, {
            method,
            headers: {
                ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
                ...(this.token ? { Authorization: `Bearer ${this.token}` } : {}),
            },
            body: body === undefined ? undefined : JSON.stringify(body),
        });
        const text = await response.text();
        if (!response.ok) throw new Error(`${method} ${apiPath}: ${response.status} ${text}`);
        return text ? JSON.parse(text) : null;
    }
}
