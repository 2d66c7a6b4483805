// Debian's chromium (or the one VELMORA_CHROMIUM or PATH names), headless,
// driven by playwright-core, which never downloads a browser of its own.

import fs from 'node:fs';
import path from 'node:path';

// Installed from the lock file by scripts/install-deps.sh; say so when it is not.
const { chromium } = await import('playwright-core').catch(() => {
    throw new Error('playwright-core is not installed: run scripts/install-deps.sh (npm ci in tests/web)');
});

export function chromiumPath() {
    if (process.env.VELMORA_CHROMIUM) return process.env.VELMORA_CHROMIUM;
    for (const dir of (process.env.PATH || '/usr/bin').split(':')) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    throw new Error('chromium not found on PATH: install Debian\'s chromium (scripts/install-deps.sh) or set VELMORA_CHROMIUM');
}

// `extraArgs` e.g. host-resolver rules for the DNS-rebinding case.
export async function launchBrowser(extraArgs = []) {
    const asRoot = process.getuid?.() === 0;
    return chromium.launch({
        executablePath: chromiumPath(),
        headless: true,
        // The sandbox stays on for a normal user; chromium refuses to start as root with it.
        chromiumSandbox: !asRoot,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required', ...extraArgs],
    });
}

export const DESKTOP = { width: 1400, height: 1000 };
export const PHONE = { width: 360, height: 780 };

// A page that fails its test on any script error or refused resource.
export async function openPage(browser, url, { viewport = DESKTOP, ...options } = {}) {
    const context = await browser.newContext({ viewport, locale: 'en-GB', ...options });
    const page = await context.newPage();
    page.problems = [];
    page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error' && !page.allowConsoleErrors) page.problems.push(`console: ${message.text()}`);
    });
    if (url) await page.goto(url);
    return page;
}

export function screenshotDir() {
    const dir = process.env.VELMORA_WEB_SCREENSHOTS || path.resolve('screenshots');
    fs.mkdirSync(dir, { recursive: true });
    return dir;
}
