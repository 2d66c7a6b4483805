// The history, newest first, a page at a time: the status of each recording
// in words, a player that seeks (the audio is served with byte ranges),
// download, and delete after a confirmation.

import { api, authHeaders, token, UnreachableError } from './api.js';
import { $, el, timeElement } from './dom.js';
import { clock, dateTime, durationText, parseInstant, sizeText } from './time.js';
import { STATE_LABELS, statusKey } from './occurrences.js';
import { announce, showError } from './status.js';
import { recordingName } from './names.js';

const PAGE = 20;
const ICONS = { complete: '✓', 'complete-with-gaps': '≈', failed: '✕', interrupted: '‖', missed: '∅', recording: '●' };

// What the user was told: the texts of the boxes and events of the recording.
// The service's own "status" lines are its log; the boxes and engine events
// are what the user was told. Without any, the last status line says why.
// The last status line, in the service's words ("failed: could not start…"), closes the list.
function messages(recording) {
    const events = recording.events || [];
    const told = [...new Set(events.filter((e) => e.kind !== 'status').map((e) => e.text || e.kind).filter(Boolean))];
    const last = events.filter((e) => e.kind === 'status').pop();
    if (last && last.text && statusKey(recording.status) !== 'interrupted' && /^(failed|missed)/i.test(last.text))
        told.push(last.text.replace(/^(failed|missed):\s*/i, ''));
    else if (!told.length && last && last.text) told.push(last.text);
    return told;
}

export class RecordingsView {
    constructor(root, { confirm, names }) {
        this.root = root;
        this.list = $('#recording-list', root);
        this.more = $('#recordings-more', root);
        this.confirm = confirm;
        this.names = names;
        this.loaded = [];
        this.more.addEventListener('click', () => this.#page().catch((e) => { if (!(e instanceof UnreachableError)) showError(e); }));
    }

    async reload() {
        const page = await api.recordings({ limit: PAGE });
        // An item whose player is in use is kept as it is, so that playing goes on.
        const playing = new Map();
        for (const item of this.list.querySelectorAll('.recording')) {
            const audio = item.querySelector('audio');
            if (audio && (!audio.paused || audio.currentTime > 0)) playing.set(item.dataset.id, item);
        }
        this.loaded = page;
        this.list.replaceChildren(...page.map((r) => {
            const kept = playing.get(String(r.id));
            return kept && kept.dataset.status === statusKey(r.status) ? kept : this.#item(r);
        }));
        this.#after(page);
    }

    async #page() {
        const last = this.loaded[this.loaded.length - 1];
        const page = await api.recordings({ limit: PAGE, before: last ? last.id : undefined });
        this.loaded.push(...page);
        this.list.append(...page.map((r) => this.#item(r)));
        this.#after(page);
    }

    #after(page) {
        this.more.hidden = page.length < PAGE;
        $('#recordings-empty', this.root).hidden = this.loaded.length > 0;
    }

    #item(recording) {
        const status = statusKey(recording.status);
        const name = recordingName(recording, this.names());
        // What never recorded is shown at the time it was due.
        const due = status === 'failed' || status === 'missed' || !recording.started;
        const start = due ? parseInstant(recording.scheduled_start) : parseInstant(recording.started);
        const end = due ? parseInstant(recording.scheduled_end) : parseInstant(recording.stopped) || parseInstant(recording.scheduled_end);
        const said = messages(recording);
        let detail = null;
        if (status === 'complete-with-gaps')
            detail = `${secondsText(Number(recording.silence_inserted || 0))} of silence inserted` +
                (recording.bytes_lost ? `, ${sizeText(recording.bytes_lost)} lost to overruns` : '');
        else if (status === 'failed' || status === 'interrupted' || status === 'missed')
            detail = said.length ? said.join(' · ') : null;

        const children = [
            el('p', { class: 'recording-title' }, el('strong', {}, name)),
            el('p', { class: 'recording-when' },
                start ? timeElement(start, dateTime(start)) : '', end ? ['–', timeElement(end, clock(end))] : '',
                start && end ? ` (${due ? 'due, ' : ''}${durationText((end - start) / 1000)})` : ''),
            el('p', { class: `recording-status status-${status}` },
                el('span', { class: 'status-icon', 'aria-hidden': 'true' }, ICONS[status] || '•'), ' ',
                STATE_LABELS[status] || recording.status, detail ? `: ${detail}` : ''),
        ];
        if (recording.file) children.push(el('p', { class: 'recording-file' }, el('code', {}, recording.file),
            recording.bytes != null ? ` ${sizeText(recording.bytes)}` : ''));
        const actions = el('div', { class: 'recording-actions' });
        const hasAudio = recording.file && status !== 'missed' && status !== 'recording' && Number(recording.bytes ?? 1) > 0;
        if (hasAudio && !token()) {
            actions.append(el('audio', { controls: true, preload: 'none', src: api.audioUrl(recording.id), 'aria-label': `Play ${name}` }));
            actions.append(el('a', { class: 'button', href: api.audioUrl(recording.id), download: '' }, 'Download',
                el('span', { class: 'visually-hidden' }, ` ${name}`)));
        } else if (hasAudio) {
            actions.append(this.#behindToken(recording, name));
        }
        if (status !== 'recording') {
            const remove = el('button', { type: 'button', class: 'danger' }, 'Delete…', el('span', { class: 'visually-hidden' }, ` ${name}`));
            remove.addEventListener('click', () => this.#delete(recording, name));
            actions.append(remove);
        }
        children.push(actions);
        return el('li', { class: `recording status-${status}`, dataset: { id: recording.id, status } }, children);
    }

    // Behind a token the browser's own requests for the audio carry no
    // Authorization header: the file is fetched with it, then played (and
    // saved) from memory.
    #behindToken(recording, name) {
        const box = el('span', { class: 'recording-actions' });
        const load = async () => {
            const response = await fetch(api.audioUrl(recording.id), { headers: authHeaders() });
            if (!response.ok) throw new Error(`The audio could not be loaded (${response.status}).`);
            return URL.createObjectURL(await response.blob());
        };
        const play = el('button', { type: 'button' }, '▶ Play', el('span', { class: 'visually-hidden' }, ` ${name}`));
        play.addEventListener('click', async () => {
            play.disabled = true;
            try {
                const audio = el('audio', { controls: true, src: await load(), 'aria-label': `Play ${name}` });
                play.replaceWith(audio);
                audio.play().catch(() => {});
            } catch (error) { play.disabled = false; showError(error); }
        });
        const save = el('button', { type: 'button' }, 'Download', el('span', { class: 'visually-hidden' }, ` ${name}`));
        save.addEventListener('click', async () => {
            try {
                const link = el('a', { href: await load(), download: String(recording.file || name).split('/').pop() });
                link.click();
            } catch (error) { showError(error); }
        });
        box.append(play, save);
        return box;
    }

    async #delete(recording, name) {
        const what = recording.file ? ' and its file' : '';
        if (!(await this.confirm(`Delete the recording “${name}”${what}? This cannot be undone.`))) return;
        try {
            await api.deleteRecording(recording.id);
            this.loaded = this.loaded.filter((r) => r.id !== recording.id);
            this.list.querySelector(`.recording[data-id="${CSS.escape(String(recording.id))}"]`)?.remove();
            $('#recordings-empty', this.root).hidden = this.loaded.length > 0;
            announce(`Deleted the recording “${name}”.`);
        } catch (error) {
            if (!(error instanceof UnreachableError)) showError(error);
        }
    }
}

// Gaps are often short: 3.4 s, not "3 s".
function secondsText(seconds) {
    return seconds < 60 ? `${Number(seconds.toFixed(1))} s` : durationText(seconds);
}
