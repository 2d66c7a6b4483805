// A tone the scheduler can record: a null sink of the test's own on the
// private PulseAudio server (scripts/with-sound-server.sh) with a sine
// playing into it; its monitor is the capture device. Other tests on the
// same server never hear it.
//
// The sine is played by paplay at a low latency, not by the server's own
// module-sine: a null sink renders in blocks as long as its inputs allow
// (up to 2 s for module-sine), so its monitor would deliver the tone in
// bursts and a short recording would hold whatever bursts fell inside it.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function pactl(...args) { return execFileSync('pactl', args, { encoding: 'utf8' }).trim(); }

export class Tone {
    constructor(label, frequency = 440) {
        if (!process.env.PULSE_SERVER)
            throw new Error('no PULSE_SERVER: run the browser tests under scripts/with-sound-server.sh');
        this.sink = `velmora_web_${label}_${process.pid}`;
        this.modules = [];
        this.modules.push(pactl('load-module', 'module-null-sink', `sink_name=${this.sink}`,
            `sink_properties=device.description=${this.sink}`));
        this.folder = mkdtempSync(join(tmpdir(), 'velmora-tone-'));
        const file = join(this.folder, 'tone.wav');
        execFileSync('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', file,
            'synth', '600', 'sine', String(frequency), 'vol', '0.5']);
        this.player = spawn('paplay', ['--latency-msec=20', '-d', this.sink, file], { stdio: 'ignore' });
    }

    get source() { return `${this.sink}.monitor`; }

    close() {
        this.player?.kill();
        this.player = null;
        for (const module of this.modules.reverse()) {
            try { pactl('unload-module', module); } catch { /* the server is already gone */ }
        }
        this.modules = [];
        if (this.folder) rmSync(this.folder, { recursive: true, force: true });
        this.folder = null;
    }
}
