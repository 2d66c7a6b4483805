// What is recording now (name, elapsed, size, device) with a Stop button each,
// what comes next with a countdown, and "Record now".

import { api, ApiError, UnreachableError } from './api.js';
import { $, el, timeElement } from './dom.js';
import { clock, dateTime, elapsedText, parseDuration, parseInstant, sizeText } from './time.js';
import { deviceId, deviceLabel, isDefaultDevice } from './devices.js';
import { announce, showError } from './status.js';
import { recordingName } from './names.js';

// The status's running recordings and next occurrence, whatever the wrapping.
export function runningOf(status) {
    if (!status) return [];
    const list = status.recording ?? status.recordings ?? status.running ?? status.now ?? [];
    return Array.isArray(list) ? list : [list];
}
export function nextOf(status) {
    if (!status) return null;
    const next = status.next ?? status.upcoming ?? null;
    return Array.isArray(next) ? next[0] ?? null : next;
}

export class NowPanel {
    constructor(root, { onStopped, onStarted, names }) {
        this.names = names;
        this.root = root;
        this.onStopped = onStopped;
        this.onStarted = onStarted;
        this.status = null;
        this.devices = [];
        this.receivedAt = Date.now();
        setInterval(() => this.#tick(), 1000);
        $('#record-now-form').addEventListener('submit', (event) => { event.preventDefault(); this.#recordNow(); });
    }

    render(status, devices) {
        this.status = status;
        this.devices = devices || [];
        this.receivedAt = Date.now();
        this.#deviceChoices();
        const running = runningOf(status);
        const box = $('#now-recording');
        if (!running.length) {
            box.replaceChildren(el('p', { class: 'idle' }, 'Nothing is recording.'));
        } else {
            box.replaceChildren(el('ul', { class: 'running' }, running.map((r) => this.#runningItem(r))));
        }
        this.#tick();
    }

    #deviceChoices() {
        const select = $('#record-now-device');
        const chosen = select.value;
        select.replaceChildren(...this.devices.map((d) => el('option', { value: deviceId(d) }, deviceLabel(d))));
        if (chosen && this.devices.some((d) => deviceId(d) === chosen)) select.value = chosen;
    }

    #runningItem(recording) {
        const id = recording.id ?? recording.recording;
        const name = recordingName(recording, this.names());
        const wanted = String(recording.device ?? '');
        const device = this.devices.find((d) => deviceId(d) === wanted) ||
            (/^[{0-}]*$/.test(wanted) ? this.devices.find(isDefaultDevice) : undefined);
        const stop = el('button', { type: 'button', class: 'danger stop' }, '■ Stop',
            el('span', { class: 'visually-hidden' }, ` recording ${name}`));
        stop.addEventListener('click', async () => {
            stop.disabled = true;
            try {
                await api.stopRecording(id);
                announce(`Stopped “${name}”.`);
                this.onStopped();
            } catch (error) {
                stop.disabled = false;
                if (!(error instanceof UnreachableError)) showError(error);
            }
        });
        const started = parseInstant(recording.started);
        return el('li', { class: 'running-item', dataset: { id } },
            el('p', { class: 'running-name' }, el('span', { class: 'rec-dot', 'aria-hidden': 'true' }, '●'), ' Recording: ',
                el('strong', {}, name)),
            el('dl', { class: 'facts' },
                el('dt', {}, 'Elapsed'), el('dd', { class: 'elapsed', dataset: { base: recording.elapsed ?? '', started: started ? started.getTime() : '' } }),
                el('dt', {}, 'Size'), el('dd', { class: 'size' }, sizeText(recording.bytes ?? 0)),
                el('dt', {}, 'Device'), el('dd', {}, device ? deviceLabel(device) : (recording.device_description || recording.device || 'default')),
                started ? [el('dt', {}, 'Started'), el('dd', {}, timeElement(started, clock(started, true)))] : null),
            stop);
    }

    // Elapsed and countdown move every second between updates from the service.
    #tick() {
        const since = (Date.now() - this.receivedAt) / 1000;
        for (const cell of this.root.querySelectorAll('.elapsed')) {
            const base = cell.dataset.base !== '' ? Number(cell.dataset.base) + since
                : cell.dataset.started ? (Date.now() - Number(cell.dataset.started)) / 1000 : 0;
            cell.textContent = elapsedText(base);
        }
        const next = nextOf(this.status);
        const line = $('#now-next');
        if (!next) { line.textContent = this.status ? 'Nothing else is reserved.' : ''; return; }
        const start = parseInstant(next.start ?? next.scheduled_start);
        if (!start) { line.textContent = ''; return; }
        const left = (start.getTime() - Date.now()) / 1000;
        line.replaceChildren('Next: ', el('strong', {}, next.name ?? ''), ' at ', timeElement(start, dateTime(start)),
            left > 0 ? ` — in ${countdown(left)}` : ' — starting');
    }

    async #recordNow() {
        const name = $('#record-now-name').value.trim();
        const duration = parseDuration($('#record-now-duration').value);
        for (const id of ['#record-now-name-error', '#record-now-duration-error', '#record-now-error']) $(id).textContent = '';
        if (duration === null) {
            $('#record-now-duration-error').textContent = 'Write a duration like 1h30m, 45m or 1:30.';
            $('#record-now-duration').focus();
            return;
        }
        try {
            const device = $('#record-now-device').value;
            await api.recordNow(device ? { name, duration, device } : { name, duration });
            announce(`Recording “${name}” now.`);
            $('#record-now').open = false;
            this.onStarted();
        } catch (error) {
            if (error instanceof ApiError && (error.field === 'name' || error.field === 'duration'))
                $(`#record-now-${error.field}-error`).textContent = error.message;
            else $('#record-now-error').textContent = error instanceof UnreachableError
                ? 'The scheduler cannot be reached; nothing was started. Try again once it is back.' : error.message;
        }
    }
}

function countdown(seconds) {
    const d = Math.floor(seconds / 86400);
    if (d) return `${d} d ${Math.floor((seconds % 86400) / 3600)} h`;
    return elapsedText(seconds);
}
