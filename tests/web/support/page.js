// Steps on the page as a user takes them, shared by the test files.

const pad = (n) => String(n).padStart(2, '0');

// Local date, time and "YYYY-MM-DDTHH:MM:SS" of an instant, as the form and the API write them.
export function localParts(date) {
    const day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
    const time = `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
    return { date: day, time, iso: `${day}T${time}` };
}

// The identity of the capture device whose system name is `source` (the
// monitor of a sink: PulseAudio describes it as "Monitor of <sink>").
export async function deviceOf(scheduler, source) {
    const answer = await scheduler.api('GET', '/api/devices');
    const devices = Array.isArray(answer) ? answer : answer.devices;
    const sink = source.replace(/\.monitor$/, '');
    const device = devices.find((d) => d.system_name === source) || devices.find((d) => d.description === `Monitor of ${sink}`);
    if (!device) throw new Error(`no device ${source} among ${JSON.stringify(devices)}`);
    return device.id;
}

export async function openNewReservation(page) {
    await page.click('#new-reservation');
    await page.locator('#reservation-dialog[open]').waitFor();
}

// Fills the form; the date and time last, so that a start "seconds ahead" is still ahead at Save.
export async function fillReservation(page, { name, start, duration, device, days }) {
    if (name !== undefined) await page.fill('#f-name', name);
    if (duration !== undefined) await page.fill('#f-duration', duration);
    if (device !== undefined) await page.selectOption('#f-device', device);
    if (days) for (let i = 0; i < 7; i++) await page.setChecked(`#f-day-${i}`, Boolean(days[i]));
    if (start !== undefined) {
        const at = typeof start === 'function' ? start() : start;
        const { date, time } = localParts(at);
        await page.fill('#f-date', date);
        await page.fill('#f-time', time);
        return at;
    }
    return null;
}

export async function saveReservation(page) {
    await page.click('#reservation-save');
    await page.locator('#reservation-dialog').waitFor({ state: 'hidden' });
}

// The week's block(s) of the programme called `name`.
export function blockOf(page, name) {
    return page.locator('#week-days .block', { has: page.locator('.block-name', { hasText: name }) });
}
