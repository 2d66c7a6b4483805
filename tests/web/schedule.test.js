// The page's main path against a real scheduler recording a real tone:
// reserve through the form, see it in the week, watch it record and complete
// without a reload, play it, move it, get the service's field errors, delete.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { DESKTOP, launchBrowser, openPage } from './support/browser.js';
import { Scheduler } from './support/scheduler.js';
import { Tone } from './support/tone.js';
import { waitFor } from './support/wait.js';
import { deviceOf, fillReservation, localParts, openNewReservation, saveReservation, blockOf } from './support/page.js';

describe('the schedule, recorded for real', () => {
    let scheduler;
    let browser;
    let tone;
    let page;
    let device;

    before(async () => {
        tone = new Tone('schedule');
        scheduler = await Scheduler.start();
        device = await deviceOf(scheduler, tone.source);
        browser = await launchBrowser();
        page = await openPage(browser, scheduler.origin, { viewport: DESKTOP });
        await page.locator('#connection-text', { hasText: 'Live' }).waitFor();
    });
    after(async () => {
        await browser?.close();
        await scheduler?.close();
        tone?.close();
    });

    test('a reservation two seconds ahead shows in its day and hour, records, completes, plays and seeks', async () => {
        const name = 'Tone 録音 test';
        const seconds = 4;
        await openNewReservation(page);
        const start = await fillReservation(page, {
            name, duration: `${seconds}s`, device, start: () => new Date(Math.ceil(Date.now() / 1000) * 1000 + 2000),
        });
        await saveReservation(page);

        // In the week: the column of its weekday, at its hour, without a reload.
        const block = blockOf(page, name);
        await block.first().waitFor();
        // Read in one go: the week is redrawn as updates arrive.
        const day = await page.evaluate((wanted) => {
            const item = [...document.querySelectorAll('#week-days .block')]
                .find((b) => b.querySelector('.block-name').textContent === wanted);
            const body = item.closest('.day-body');
            const top = item.getBoundingClientRect().top - body.getBoundingClientRect().top;
            return { date: body.dataset.date, hour: Math.floor((top / body.getBoundingClientRect().height) * 24),
                column: [...document.querySelectorAll('#week-days .day')].indexOf(item.closest('.day')) };
        }, name);
        assert.equal(day.date, localParts(start).date);
        assert.equal(day.column, start.getDay(), 'Sunday is the first column');
        assert.equal(day.hour, start.getHours());
        assert.equal(await block.first().locator('time').first().getAttribute('datetime'), start.toISOString());

        // Recording, then complete: pushed by the service, the page never reloads.
        const navigations = [];
        page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) navigations.push(frame.url()); });
        await page.locator('.block[data-state="recording"]', { hasText: name }).waitFor({ timeout: 15000 });
        await page.locator('#now-recording', { hasText: name }).waitFor();
        await page.locator('.block[data-state="complete"]', { hasText: name }).waitFor({ timeout: 20000 });
        await page.locator('#now-recording', { hasText: 'Nothing is recording' }).waitFor();
        assert.deepEqual(navigations, []);

        // The player: its duration is the recording's, and a seek is answered with a byte range.
        const ranges = [];
        page.on('response', (response) => {
            if (response.url().includes('/audio')) ranges.push({ status: response.status(), range: response.request().headers().range });
        });
        await page.click('nav a[data-view="recordings"]');
        const item = page.locator('.recording', { hasText: name });
        await item.locator('.recording-status', { hasText: 'complete' }).waitFor();
        const audio = item.locator('audio');
        const duration = await audio.evaluate(async (element) => {
            element.muted = true;
            await element.play();
            await new Promise((resolve) => { if (Number.isFinite(element.duration) && element.duration > 0) resolve(); else element.addEventListener('durationchange', resolve, { once: true }); });
            return element.duration;
        });
        // The file's own length at its constant 128 kbit/s: what the player must read.
        const [recording] = await scheduler.api('GET', '/api/recordings');
        const inFile = (recording.bytes * 8) / 128000;
        assert.ok(Math.abs(duration - inFile) < 0.2, `the player reads ${duration} s for ${inFile} s of audio`);
        // And the file holds the time it was recording: nothing of the window went missing.
        const recorded = (Date.parse(recording.stopped) - Date.parse(recording.started)) / 1000;
        assert.ok(recorded > seconds / 2, `recorded for ${recorded} s of a ${seconds} s reservation`);
        assert.ok(Math.abs(duration - recorded) < 0.5, `${duration} s of audio for ${recorded} s of recording`);
        const position = await audio.evaluate(async (element) => {
            element.pause();
            const seeked = new Promise((resolve) => element.addEventListener('seeked', resolve, { once: true }));
            element.currentTime = element.duration - 1;
            await seeked;
            return element.currentTime;
        });
        assert.ok(Math.abs(position - (duration - 1)) < 0.3, `seeked to ${position} of ${duration}`);
        assert.ok(ranges.some((r) => r.status === 206 && r.range), `a ranged answer among ${JSON.stringify(ranges)}`);
        assert.deepEqual(page.problems, []);
    });

    test('Record now from the page, watched live in Now, stopped with its button', async () => {
        await page.click('nav a[data-view="schedule"]');
        await page.click('#record-now summary');
        await page.fill('#record-now-name', 'Live 番組');
        await page.fill('#record-now-duration', '10m');
        await page.selectOption('#record-now-device', device);
        await page.click('#record-now-form button[type="submit"]');
        const running = page.locator('#now-recording .running-item', { hasText: 'Live 番組' });
        await running.waitFor({ timeout: 15000 });
        // Elapsed moves on by itself; the size comes with the service's updates.
        const first = await running.locator('.elapsed').textContent();
        await waitFor(async () => (await running.locator('.elapsed').textContent()) !== first, { what: 'the elapsed time to move' });
        assert.match(await running.textContent(), /Monitor of velmora_web_schedule/);
        await waitFor(async () => !/^0 B$/.test(await running.locator('.size').textContent()), { what: 'the size to grow' });
        await running.locator('button', { hasText: 'Stop' }).click();
        await page.locator('#now-recording', { hasText: 'Nothing is recording' }).waitFor({ timeout: 10000 });
        const [recording] = await scheduler.api('GET', '/api/recordings?limit=1');
        assert.equal(recording.name, 'Live 番組');
        assert.equal(recording.status, 'complete');
        assert.ok(recording.bytes > 0);
        await page.locator('#status', { hasText: 'Stopped' }).waitFor();
    });

    test('a drag on an empty time opens the form at that time, as long as the drag', async () => {
        // Tomorrow's column (or Sunday's of the next week), from 10:00 down to 11:30.
        const tomorrow = new Date(Date.now() + 24 * 3600e3);
        if (tomorrow.getDay() === 0) await page.click('#week-next');
        const body = page.locator(`#week-days .day-body[data-date="${localParts(tomorrow).date}"]`);
        await body.scrollIntoViewIfNeeded();
        await page.evaluate(() => { document.querySelector('.week').scrollTop = 0; });
        await page.locator('.week').evaluate((week, hour) => {
            const b = week.querySelector('.day-body');
            week.scrollTop = (b.offsetHeight * hour) / 24 - 40;
        }, 9.5);
        const box = await body.boundingBox();
        const y = (hour) => box.y + (box.height * hour) / 24;
        await page.mouse.move(box.x + box.width / 2, y(10));
        await page.mouse.down();
        await page.mouse.move(box.x + box.width / 2, y(10.75), { steps: 4 });
        await page.mouse.move(box.x + box.width / 2, y(11.5), { steps: 4 });
        await page.mouse.up();
        await page.locator('#reservation-dialog[open]').waitFor();
        assert.equal(await page.inputValue('#f-date'), localParts(tomorrow).date);
        assert.equal(await page.inputValue('#f-time'), '10:00:00');
        assert.equal(await page.inputValue('#f-duration'), '1h30m');
        assert.equal(await page.textContent('#reservation-title'), 'New reservation');
        await page.click('#reservation-cancel');
        if (tomorrow.getDay() === 0) await page.click('#week-today');
    });

    test('editing the time moves the block', async () => {
        await page.click('nav a[data-view="schedule"]');
        const tomorrow = new Date();
        tomorrow.setDate(tomorrow.getDate() + 1);
        // Keep the week: on Saturday move within the next day's week instead.
        const at = new Date(tomorrow.getFullYear(), tomorrow.getMonth(), tomorrow.getDate(), 10, 0, 0);
        const name = 'Moving programme';
        const created = await scheduler.api('POST', '/api/reservations', {
            name, start: localParts(at).iso, duration: 1800, days: [false, false, false, false, false, false, false],
            enabled: true, night_programme: true, bitrate: 128, mode: 0, device, save_location: scheduler.root,
            template: '%file%_yyyymmdd', pre_roll: 0, post_roll: 0, keep: 0, condition: 0,
        });
        if (at.getDay() === 0) await page.click('#week-next');
        const block = blockOf(page, name);
        await block.waitFor();
        const before = await block.boundingBox();
        await block.locator('button').click();
        await page.locator('#reservation-dialog[open]').waitFor();
        await page.fill('#f-time', '15:30:00');
        await saveReservation(page);
        await waitFor(async () => {
            const box = await blockOf(page, name).boundingBox();
            return box && box.y > before.y + 100 ? box : null;
        }, { what: 'the block to move down to 15:30' });
        assert.equal(await blockOf(page, name).locator('time').first().textContent(), '15:30');
        const stored = await scheduler.api('GET', `/api/reservations/${created.id}`);
        assert.equal(stored.start.slice(11), '15:30:00');

        // A programme saved over it: the page says which one it overlaps.
        await openNewReservation(page);
        await fillReservation(page, { name: 'Clashing programme', duration: '30m', device,
            start: new Date(at.getFullYear(), at.getMonth(), at.getDate(), 15, 45) });
        await saveReservation(page);
        await page.locator('#status', { hasText: 'overlaps Moving programme' }).waitFor();
        if (at.getDay() === 0) await page.click('#week-today');
    });

    test('the service\'s field errors appear beside their field, and nothing is saved', async () => {
        const before = await scheduler.api('GET', '/api/reservations');
        const cases = [
            { what: 'a duration over a day', field: 'duration', set: async () => page.fill('#f-duration', '25h') },
            { what: 'a duration of zero', field: 'duration', set: async () => page.fill('#f-duration', '0m') },
            {
                what: 'an illegal bit rate (as from an outdated page)', field: 'bitrate',
                set: async () => page.locator('#f-bitrate').evaluate((select) => {
                    select.append(new Option('100 kbit/s', '100'));
                    select.value = '100';
                }),
            },
        ];
        for (const c of cases) {
            await openNewReservation(page);
            await fillReservation(page, { name: 'Bad values', start: new Date(Date.now() + 3600e3), duration: '30m', device });
            await c.set();
            await page.click('#reservation-save');
            const message = page.locator(`#error-${c.field}`);
            await waitFor(async () => (await message.textContent()).trim(), { what: `the ${c.field} error for ${c.what}` });
            const input = c.field === 'duration' ? '#f-duration' : '#f-bitrate';
            assert.equal(await page.getAttribute(input, 'aria-invalid'), 'true', c.what);
            assert.ok(await page.locator('#reservation-dialog').evaluate((d) => d.open), `the form stays open for ${c.what}`);
            for (const other of ['name', 'device', 'save_location', 'template'])
                assert.equal((await page.textContent(`#error-${other}`)).trim(), '', `${c.what}: no message at ${other}`);
            await page.click('#reservation-cancel');
        }
        assert.equal((await scheduler.api('GET', '/api/reservations')).length, before.length);
    });

    test('delete asks first: Keep keeps it, Delete removes it from the week and the service', async () => {
        const name = 'Doomed programme';
        const at = new Date(Date.now() + 2 * 3600e3);
        await openNewReservation(page);
        await fillReservation(page, { name, start: at, duration: '1h', device });
        await saveReservation(page);
        const block = blockOf(page, name);
        await block.waitFor();

        await block.locator('button').click();
        await page.click('#reservation-delete');
        await page.locator('#confirm-dialog[open]').waitFor();
        assert.match(await page.textContent('#confirm-text'), /Doomed programme/);
        await page.click('#confirm-no');
        await page.click('#reservation-cancel');
        assert.ok((await scheduler.api('GET', '/api/reservations')).some((r) => r.name === name));

        await block.locator('button').click();
        await page.click('#reservation-delete');
        await page.click('#confirm-yes');
        await block.waitFor({ state: 'detached' });
        assert.ok(!(await scheduler.api('GET', '/api/reservations')).some((r) => r.name === name));
        await page.locator('#status', { hasText: 'Deleted' }).waitFor();
    });

    test('a recording is deleted, file and all, only after its confirmation', async () => {
        const [recording] = (await scheduler.api('GET', '/api/recordings')).filter((r) => r.name === 'Tone 録音 test');
        assert.ok(fs.existsSync(recording.file));
        await page.click('nav a[data-view="recordings"]');
        const item = page.locator(`.recording[data-id="${recording.id}"]`);
        await item.locator('button', { hasText: 'Delete' }).click();
        await page.locator('#confirm-dialog[open]').waitFor();
        assert.match(await page.textContent('#confirm-text'), /Tone 録音 test/);
        await page.keyboard.press('Escape');   // as good as Keep
        await page.locator('#confirm-dialog').waitFor({ state: 'hidden' });
        assert.ok(fs.existsSync(recording.file));
        await item.locator('button', { hasText: 'Delete' }).click();
        await page.click('#confirm-yes');
        await item.waitFor({ state: 'detached' });
        assert.equal(fs.existsSync(recording.file), false, 'the file went with it');
        await assert.rejects(scheduler.api('GET', `/api/recordings/${recording.id}`), /404/);
        await page.click('nav a[data-view="schedule"]');
    });
});
