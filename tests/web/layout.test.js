// How the page looks and reads: one column on a phone with each day a
// heading and a list, touch targets of 44 px, labels for every control, and
// screenshots of the week, the form and the recordings at both widths for a
// person to look at (written to the build folder).

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DESKTOP, PHONE, launchBrowser, openPage, screenshotDir } from './support/browser.js';
import { Scheduler } from './support/scheduler.js';
import { Tone } from './support/tone.js';
import { waitFor } from './support/wait.js';
import { deviceOf, localParts } from './support/page.js';

const NO_DAYS = [false, false, false, false, false, false, false];

describe('layout at desktop and phone widths', () => {
    let scheduler;
    let browser;
    let tone;

    before(async () => {
        tone = new Tone('layout');
        scheduler = await Scheduler.start();
        const device = await deviceOf(scheduler, tone.source);
        const base = {
            enabled: true, night_programme: true, bitrate: 128, mode: 0, device, save_location: scheduler.root,
            template: '%file%_yyyymmdd(ww)', pre_roll: 0, post_roll: 0, keep: 0, condition: 0,
        };
        const today = new Date();
        const at = (days, hours, minutes = 0) =>
            localParts(new Date(today.getFullYear(), today.getMonth(), today.getDate() + days, hours, minutes)).iso;
        // A week with weekly, overlapping, disabled and Japanese-named programmes.
        const week = [
            { name: 'Morning News', start: at(-14, 6), duration: 3600, days: [false, true, true, true, true, true, false] },
            { name: 'Jazz Hour', start: at(-14, 20, 30), duration: 5400, days: [true, false, false, false, true, false, true] },
            { name: 'Late Talk', start: at(-14, 21), duration: 3600, days: [true, false, false, false, true, false, true] },
            { name: '深夜の音楽番組', start: at(-14, 1), duration: 7200, days: [false, false, true, false, true, false, false] },
            { name: 'Old Drama', start: at(-14, 14), duration: 2700, days: [false, false, false, true, false, false, true], enabled: false },
        ];
        for (const reservation of week) await scheduler.api('POST', '/api/reservations', { ...base, ...reservation });
        // Two real recordings for the history: one stopped early by the user, one complete. The long one
        // goes first: a freshly loaded sink holds its first audio back for about 2 s, which could be all
        // of a short recording, and a short one may be over before a look at the status finds it.
        const stopped = await scheduler.api('POST', '/api/record-now', { name: 'Stopped tone', duration: 600, device });
        const running = await waitFor(async () => (await scheduler.api('GET', '/api/status')).recording
            .find((r) => r.reservation === stopped.id && r.bytes > 0), { timeout: 15000, what: 'Stopped tone to record' });
        await scheduler.api('POST', `/api/recordings/${running.recording}/stop`, {});
        await waitFor(async () => (await scheduler.api('GET', `/api/recordings/${running.recording}`)).status !== 'recording',
            { timeout: 15000, what: 'Stopped tone to end' });
        const short = await scheduler.api('POST', '/api/record-now', { name: 'Short tone', duration: 2, device });
        const ended = await waitFor(async () => {
            const [found] = await scheduler.api('GET', `/api/recordings?reservation=${short.id}`);
            return found && found.status !== 'recording' && found;
        }, { timeout: 20000, what: 'Short tone to end' });
        assert.equal(ended.status, 'complete');
        assert.ok(ended.bytes > 0, 'the short recording holds audio');
        // One that fails: a device that is not there. The service retries while the window lasts, then gives up.
        const absent = await scheduler.api('POST', '/api/reservations', {
            ...base, name: 'Absent device', start: localParts(new Date(Date.now() + 1500)).iso, duration: 2,
            device: '{0badc0de-0000-4000-8000-000000000001}',
        });
        await waitFor(async () => {
            const [found] = await scheduler.api('GET', `/api/recordings?reservation=${absent.id}`);
            return found && found.status === 'failed';
        }, { timeout: 20000, what: 'the absent device to fail' });
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await scheduler?.close();
        tone?.close();
    });

    for (const [label, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
        test(`screenshots at ${label} width`, async () => {
            const page = await openPage(browser, null, { viewport });
            const elsewhere = [];
            page.on('request', (request) => { if (!request.url().startsWith(`${scheduler.origin}/`)) elsewhere.push(request.url()); });
            await page.goto(scheduler.origin);
            await page.locator('#week-days .block').first().waitFor();
            const dir = screenshotDir();
            await page.screenshot({ path: path.join(dir, `week-${label}.png`), fullPage: label === 'phone' });
            await page.locator('.block', { hasText: 'Jazz Hour' }).first().locator('button').click();
            await page.locator('#reservation-dialog[open]').waitFor();
            await page.locator('#preview output').waitFor();
            await page.screenshot({ path: path.join(dir, `form-${label}.png`) });
            await page.click('#reservation-cancel');
            await page.click('nav a[data-view="recordings"]');
            await page.locator('.recording').nth(1).waitFor();
            await page.screenshot({ path: path.join(dir, `recordings-${label}.png`), fullPage: true });
            assert.deepEqual(page.problems, []);
            assert.deepEqual(elsewhere, [], 'the page asks nothing of any other place');
            // No value the page failed to find shows through as text.
            for (const view of ['recordings', 'schedule', 'devices']) {
                await page.click(`nav a[data-view="${view}"]`);
                const text = await page.locator('main').innerText();
                assert.doesNotMatch(text, /\b(null|undefined|NaN|Invalid Date)\b|\[object /, `the ${view} view`);
            }
            await page.context().close();
        });
    }

    test('by keyboard alone: the form opens on its first field, Tab goes on to the days, Escape gives the focus back', async () => {
        const page = await openPage(browser, scheduler.origin, { viewport: DESKTOP });
        await page.locator('#week-days .block').first().waitFor();
        await page.focus('#new-reservation');
        await page.keyboard.press('Enter');
        await page.locator('#reservation-dialog[open]').waitFor();
        assert.equal(await page.evaluate(() => document.activeElement.id), 'f-name');
        await page.keyboard.type('Typed by keys');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'f-day-0');
        await page.keyboard.press('Space');
        assert.equal(await page.isChecked('#f-day-0'), true);
        await page.keyboard.press('Escape');
        await page.locator('#reservation-dialog').waitFor({ state: 'hidden' });
        assert.equal(await page.evaluate(() => document.activeElement.id), 'new-reservation');
        await page.context().close();
    });

    test('the devices view lists the engine\'s devices with their identities', async () => {
        const page = await openPage(browser, `${scheduler.origin}/#devices`);
        const row = page.locator('#device-rows tr', { hasText: `Monitor of ${tone.sink}` });
        await row.waitFor();
        assert.equal(await row.locator('code').textContent(), await deviceOf(scheduler, tone.source));
        await page.context().close();
    });

    test('a failed recording tells what the user was told, in words and with a sign', async () => {
        const page = await openPage(browser, `${scheduler.origin}/#recordings`);
        const item = page.locator('.recording', { hasText: 'Absent device' });
        await item.waitFor();
        const [recording] = (await scheduler.api('GET', '/api/recordings')).filter((r) => r.name === 'Absent device');
        const told = recording.events.filter((e) => e.kind !== 'status').map((e) => e.text);
        assert.ok(told.length > 0, `the history holds what the engine said: ${JSON.stringify(recording.events)}`);
        const status = await item.locator('.recording-status').textContent();
        assert.match(status, /failed/);
        assert.ok(status.includes(told[0]), `"${status}" tells "${told[0]}"`);
        assert.equal(await item.locator('audio').count(), 0, 'no player for a recording without audio');
        await page.context().close();
    });

    test('a phone gets one column: each day a heading over its own list, nothing wider than the screen', async () => {
        const page = await openPage(browser, scheduler.origin, { viewport: PHONE });
        await page.locator('#week-days .block').first().waitFor();
        const layout = await page.evaluate(() => {
            const days = [...document.querySelectorAll('#week-days .day')].map((day) => {
                const box = day.getBoundingClientRect();
                return { left: box.left, width: box.width, top: box.top, heading: day.querySelector('h4')?.textContent,
                    list: day.querySelector('h4 + .day-body ol') !== null };
            });
            const blocks = [...document.querySelectorAll('#week-days .block')].map((b) => b.getBoundingClientRect().width);
            return { days, blocks, scrollWidth: document.documentElement.scrollWidth, width: innerWidth };
        });
        assert.equal(layout.days.length, 7);
        assert.ok(layout.scrollWidth <= layout.width, `page ${layout.scrollWidth} px wide on a ${layout.width} px screen`);
        for (let i = 1; i < 7; i++) {
            assert.equal(layout.days[i].left, layout.days[0].left, 'days stacked, not side by side');
            assert.ok(layout.days[i].top > layout.days[i - 1].top, 'in order, Sunday first');
        }
        assert.match(layout.days[0].heading, /^Sunday/);
        assert.ok(layout.days.every((d) => d.list && d.width > layout.width * 0.85));
        // Overlapping programmes are not squeezed into lanes on a phone.
        assert.ok(layout.blocks.every((w) => w > layout.width * 0.8), `block widths ${layout.blocks}`);
        await page.context().close();
    });

    test('touch targets are 44 px, every control has a label, no state is told by colour alone', async () => {
        for (const viewport of [PHONE, DESKTOP]) {
            const page = await openPage(browser, scheduler.origin, { viewport });
            await page.locator('#week-days .block').first().waitFor();
            await page.click('#new-reservation');
            await page.locator('#reservation-dialog[open]').waitFor();
            const report = await page.evaluate(() => {
                const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
                const small = [];
                for (const e of document.querySelectorAll('#reservation-dialog button, #reservation-dialog input, #reservation-dialog select, header a, .toolbar button')) {
                    if (!visible(e) || e.type === 'checkbox') continue;
                    const box = e.getBoundingClientRect();
                    if (box.height < 44 - 0.5) small.push(`${e.id || e.textContent.trim()}: ${box.height}`);
                }
                const unlabelled = [...document.querySelectorAll('input, select')]
                    .filter((e) => !e.labels?.length && !e.getAttribute('aria-label')).map((e) => e.id || e.name);
                const blocksWithoutWords = [...document.querySelectorAll('#week-days .block')]
                    .filter((b) => b.dataset.state !== 'enabled' && !b.querySelector('.block-state')?.textContent.trim())
                    .map((b) => b.textContent);
                return { small, unlabelled, blocksWithoutWords };
            });
            assert.deepEqual(report.small, [], `controls under 44 px at ${viewport.width} px`);
            assert.deepEqual(report.unlabelled, []);
            assert.deepEqual(report.blocksWithoutWords, []);
            await page.context().close();
        }
    });

    test('the disabled programme says so in words, and overlapping ones stand side by side', async () => {
        const page = await openPage(browser, scheduler.origin, { viewport: DESKTOP });
        await page.locator('#week-days .block').first().waitFor();
        // A day (this week or the next) with both Jazz Hour (20:30-22:00) and Late Talk (21:00-22:00).
        const pair = () => page.evaluate(() => {
            for (const day of document.querySelectorAll('#week-days .day')) {
                const find = (name) => [...day.querySelectorAll('.block')].find((b) => b.querySelector('.block-name').textContent === name);
                const [jazz, talk] = [find('Jazz Hour'), find('Late Talk')];
                if (jazz && talk) return [jazz.getBoundingClientRect().toJSON(), talk.getBoundingClientRect().toJSON()];
            }
            return null;
        });
        let boxes = await pair();
        if (!boxes) { await page.click('#week-next'); boxes = await waitFor(pair, { what: 'Jazz Hour and Late Talk on one day' }); }
        const [a, b] = boxes;
        assert.ok(b.x >= a.x + a.width - 1 || a.x >= b.x + b.width - 1, 'side by side, not on top of each other');
        assert.ok(b.y > a.y && b.y < a.y + a.height, 'Late Talk starts inside Jazz Hour');
        assert.ok(Math.abs(a.width - b.width) < 1, 'sharing the width of the day');
        const drama = page.locator('.block[data-state="disabled"]', { hasText: 'Old Drama' }).first();
        await page.click('#week-today');
        if (!(await drama.count())) await page.click('#week-next');
        await drama.waitFor();
        assert.match(await drama.textContent(), /disabled/);
        await page.context().close();
    });
});
