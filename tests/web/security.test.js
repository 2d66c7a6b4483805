// Through a real browser: a page from another origin cannot change anything
// (its requests are refused), and a page reached under a foreign host name
// (DNS rebinding) is refused.

import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from './support/browser.js';
import { Scheduler } from './support/scheduler.js';
import { localParts } from './support/page.js';

const list = (answer, key) => (Array.isArray(answer) ? answer : answer[key]);

// The attacker's page: every way a page can send a request to another
// origin without the user's help, each reporting how it ended.
function attackerPage(target, victimId) {
    const reservation = JSON.stringify({
        name: 'Injected', start: '2030-01-01T10:00:00', duration: 60, days: [false, false, false, false, false, false, false],
    });
    return `<!DOCTYPE html><html><body>
<form id="form" method="post" action="${target}/api/reservations" target="sink" enctype="text/plain">
  <input name='${reservation.slice(0, -1)},"x":"' value='"}'>
</form>
<iframe name="sink" id="sink"></iframe>
<script>
const target = ${JSON.stringify(target)};
const body = ${JSON.stringify(reservation)};
async function attempt(label, run) {
  try { const r = await run(); return label + ': ' + (r.type === 'opaque' ? 'opaque' : r.status); }
  catch (e) { return label + ': blocked'; }
}
window.results = (async () => [
  await attempt('json post', () => fetch(target + '/api/reservations', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })),
  await attempt('text post', () => fetch(target + '/api/reservations', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body })),
  await attempt('form post', () => fetch(target + '/api/reservations', { method: 'POST', mode: 'no-cors', body: new URLSearchParams({ name: 'Injected' }) })),
  await attempt('record now', () => fetch(target + '/api/record-now', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: '{"name":"Injected","duration":60}' })),
  await attempt('delete', () => fetch(target + '/api/reservations/${victimId}', { method: 'DELETE' })),
  await attempt('read', () => fetch(target + '/api/reservations')),
  await new Promise((resolve) => {
    document.getElementById('sink').addEventListener('load', () => resolve('html form: sent'), { once: true });
    document.getElementById('form').submit();
  }),
])();
</script></body></html>`;
}

describe('security through the browser', () => {
    let scheduler;
    let browser;
    let victim;

    before(async () => {
        scheduler = await Scheduler.start();
        const tomorrow = new Date(Date.now() + 24 * 3600e3);
        victim = await scheduler.api('POST', '/api/reservations', {
            name: 'Victim', start: localParts(tomorrow).iso, duration: 600, days: [false, false, false, false, false, false, false],
            save_location: scheduler.root,
        });
        browser = await launchBrowser(['--host-resolver-rules=MAP rebind.test 127.0.0.1']);
    });
    after(async () => {
        await browser?.close();
        await scheduler?.close();
    });

    test('a page served from another origin can neither change nor read anything', async () => {
        const attacker = http.createServer((request, response) => {
            response.writeHead(200, { 'Content-Type': 'text/html' });
            response.end(attackerPage(scheduler.origin, victim.id));
        });
        await new Promise((resolve) => attacker.listen(0, '127.0.0.1', resolve));
        try {
            const page = await openPage(browser, null);
            page.allowConsoleErrors = true;   // the browser logs each refused request
            const refused = [];
            page.on('response', (response) => {
                if (response.url().startsWith(scheduler.origin)) refused.push(`${response.request().method()} ${response.status()}`);
            });
            await page.goto(`http://127.0.0.1:${attacker.address().port}/`);
            const results = await page.evaluate(() => window.results);
            assert.deepEqual(results.filter((r) => r.startsWith('json post') || r.startsWith('delete') || r.startsWith('read')),
                ['json post: blocked', 'delete: blocked', 'read: blocked']);
            // What the browser did send (simple requests) the service answered with a refusal.
            assert.ok(refused.length >= 1, 'the simple requests reached the service');
            for (const answer of refused.filter((r) => r.startsWith('POST')))
                assert.match(answer, /^POST 4\d\d$/, `refused: ${refused}`);

            const reservations = list(await scheduler.api('GET', '/api/reservations'), 'reservations');
            assert.deepEqual(reservations.map((r) => r.name), ['Victim']);
            assert.deepEqual(list(await scheduler.api('GET', '/api/recordings'), 'recordings'), []);
            await page.context().close();
        } finally {
            await new Promise((resolve) => attacker.close(resolve));
        }
    });

    test('a host name that is not the service\'s is refused (DNS rebinding)', async () => {
        const page = await openPage(browser, null);
        page.allowConsoleErrors = true;
        const rebound = `http://rebind.test:${scheduler.port}`;
        const response = await page.goto(`${rebound}/`);
        assert.ok(response.status() >= 400 && response.status() < 500, `the page under a foreign name: ${response.status()}`);
        assert.equal(await page.locator('#week').count(), 0, 'the page is not served');
        // Same-origin for the browser now: only the Host check stands in the way.
        const answers = await page.evaluate(async (victimId) => Promise.all([
            fetch('/api/reservations').then((r) => r.status),
            fetch('/api/reservations', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ name: 'Rebound', start: '2030-01-01T10:00:00', duration: 60 }) }).then((r) => r.status),
            fetch(`/api/reservations/${victimId}`, { method: 'DELETE' }).then((r) => r.status),
        ]), victim.id);
        for (const status of answers) assert.ok(status >= 400 && status < 500, `answers ${answers}`);
        const reservations = list(await scheduler.api('GET', '/api/reservations'), 'reservations');
        assert.deepEqual(reservations.map((r) => r.name), ['Victim']);

        // The same service under its own name serves the page.
        const own = await page.goto(`http://localhost:${scheduler.port}/`);
        assert.equal(own.status(), 200);
        await page.locator('#week').waitFor();
        await page.context().close();
    });
});
