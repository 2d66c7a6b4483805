// The service goes away while the user types: the page says so, keeps what
// was typed, retries by itself, and saves once the service is back.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { DESKTOP, launchBrowser, openPage } from './support/browser.js';
import { Scheduler } from './support/scheduler.js';
import { fillReservation, openNewReservation, saveReservation, blockOf } from './support/page.js';

describe('an unreachable service', () => {
    let scheduler;
    let browser;

    before(async () => {
        scheduler = await Scheduler.start();
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await scheduler?.close();
    });

    test('is announced, retried, and nothing typed is lost', async () => {
        const page = await openPage(browser, scheduler.origin, { viewport: DESKTOP });
        page.allowConsoleErrors = true;   // the refused requests are logged by the browser
        await page.locator('#connection-text', { hasText: 'Live' }).waitFor();
        await openNewReservation(page);
        const name = 'Typed while offline';
        await fillReservation(page, { name, duration: '45m', start: new Date(Date.now() + 3 * 3600e3) });

        await scheduler.stop();
        const banner = page.locator('#offline');
        await banner.waitFor({ state: 'visible' });
        assert.equal(await banner.getAttribute('role'), 'alert');
        assert.match(await banner.textContent(), /cannot be reached/);
        await page.locator('#offline-detail', { hasText: /Trying again/ }).waitFor();

        // Saving now fails in words, inside the form, which stays open and filled.
        await page.click('#reservation-save');
        await page.locator('#reservation-error', { hasText: 'cannot be reached' }).waitFor();
        assert.equal(await page.inputValue('#f-name'), name);
        assert.equal(await page.inputValue('#f-duration'), '45m');

        // Back on the same port and store: the banner goes by itself, the save goes through.
        await scheduler.launch();
        await banner.waitFor({ state: 'hidden', timeout: 20000 });
        await page.locator('#connection-text', { hasText: 'Live' }).waitFor();
        assert.equal(await page.inputValue('#f-name'), name);
        await saveReservation(page);
        await blockOf(page, name).first().waitFor();
        const stored = await scheduler.api('GET', '/api/reservations');
        assert.ok((Array.isArray(stored) ? stored : stored.reservations).some((r) => r.name === name && r.duration === 2700));
        await page.context().close();
    });

    test('a form left open survives a reload of the page, and Cancel forgets it', async () => {
        const page = await openPage(browser, scheduler.origin, { viewport: DESKTOP });
        await page.locator('#connection-text', { hasText: 'Live' }).waitFor();
        await openNewReservation(page);
        await fillReservation(page, { name: 'Half typed', duration: '1h15m', days: [false, true, false, true, false, false, false] });
        await page.reload();
        await page.locator('#reservation-dialog[open]').waitFor();
        assert.equal(await page.inputValue('#f-name'), 'Half typed');
        assert.equal(await page.inputValue('#f-duration'), '1h15m');
        assert.deepEqual(await page.$$eval('#f-days input', (boxes) => boxes.map((b) => b.checked)),
            [false, true, false, true, false, false, false]);
        await page.click('#reservation-cancel');
        await page.reload();
        await page.locator('#connection-text', { hasText: 'Live' }).waitFor();
        assert.equal(await page.locator('#reservation-dialog').evaluate((d) => d.open), false);
        await page.context().close();
    });
});
