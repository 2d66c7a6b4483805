// Listening beyond loopback the service wants its token: the page asks for
// it once, keeps it for the tab's session (not across sessions), and plays
// recordings with it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from './support/browser.js';
import { Scheduler } from './support/scheduler.js';
import { Tone } from './support/tone.js';
import { waitFor } from './support/wait.js';
import { deviceOf } from './support/page.js';

// The token file the service made at its first start, somewhere in its state folder.
function findToken(dir) {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const file = path.join(dir, entry.name);
        if (entry.isDirectory()) { const found = findToken(file); if (found) return found; }
        else if (/token/i.test(entry.name)) return fs.readFileSync(file, 'utf8').trim();
    }
    return null;
}

describe('behind a token', () => {
    let scheduler;
    let browser;
    let tone;
    let token;

    before(async () => {
        tone = new Tone('token');
        scheduler = await Scheduler.start({ listen: '0.0.0.0' });
        token = findToken(scheduler.state);
        assert.ok(token, 'a token file in the state folder');
        scheduler.token = token;
        const device = await deviceOf(scheduler, tone.source);
        const reservation = await scheduler.api('POST', '/api/record-now', { name: 'Guarded tone', duration: 2, device });
        await waitFor(async () => {
            const [recording] = await scheduler.api('GET', `/api/recordings?reservation=${reservation.id}`);
            return recording && recording.status !== 'recording';
        }, { timeout: 15000, what: 'the recording to end' });
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await scheduler?.close();
        tone?.close();
    });

    test('the page asks once, keeps it for the session, and plays with it', async () => {
        const page = await openPage(browser, scheduler.origin);
        page.allowConsoleErrors = true;   // the first answers are 401
        const dialog = page.locator('#token-dialog');
        await dialog.waitFor({ state: 'visible' });
        await page.fill('#token-input', 'wrong');
        await page.click('#token-form button[type="submit"]');
        await dialog.waitFor({ state: 'visible' });   // asked again: the wrong one is refused
        await page.fill('#token-input', token);
        await page.click('#token-form button[type="submit"]');
        await page.locator('#connection-text', { hasText: 'Live' }).waitFor();
        await dialog.waitFor({ state: 'hidden' });

        // Once per session: a reload does not ask again.
        await page.reload();
        await page.locator('#connection-text', { hasText: 'Live' }).waitFor();
        assert.equal(await dialog.isVisible(), false);
        assert.equal(await page.evaluate(() => localStorage.length), 0, 'nothing kept beyond the session');

        await page.click('nav a[data-view="recordings"]');
        const item = page.locator('.recording', { hasText: 'Guarded tone' });
        await item.locator('button', { hasText: 'Play' }).click();
        const duration = await item.locator('audio').evaluate(async (audio) => {
            audio.muted = true;
            if (!(audio.duration > 0)) await new Promise((resolve) => audio.addEventListener('durationchange', resolve, { once: true }));
            return audio.duration;
        });
        const [recording] = await scheduler.api('GET', '/api/recordings');
        const inFile = (recording.bytes * 8) / 128000;   // constant 128 kbit/s
        assert.ok(duration > 0 && Math.abs(duration - inFile) < 0.2, `the player reads ${duration} s of ${inFile} s`);
        await page.context().close();

        // A new session asks again.
        const fresh = await openPage(browser, scheduler.origin);
        fresh.allowConsoleErrors = true;
        await fresh.locator('#token-dialog').waitFor({ state: 'visible' });
        await fresh.context().close();
    });
});
