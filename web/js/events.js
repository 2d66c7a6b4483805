// The service's live event stream (Server-Sent Events), read with fetch so
// that the bearer token can be sent (EventSource cannot send headers). The
// last event id is sent back on reconnection, so nothing is missed; when the
// service kept too little it says "resync" and the page reloads its data.

import { authHeaders } from './api.js';

export class EventStream {
    // onEvent(type, data), onState(connected: boolean)
    constructor(path, onEvent, onState) {
        this.path = path;
        this.onEvent = onEvent;
        this.onState = onState;
        this.lastId = '';
        this.controller = null;
        this.stopped = true;
    }

    start() {
        if (!this.stopped) return;
        this.stopped = false;
        this.#run();
    }

    stop() {
        this.stopped = true;
        if (this.controller) this.controller.abort();
    }

    // One connection; when it ends the caller is told and restarts the stream
    // once the service answers again (its retry loop owns the timing).
    async #run() {
        this.controller = new AbortController();
        let failure = null;
        try {
            await this.#readOnce(this.controller.signal);
        } catch (error) {
            failure = error;
        }
        if (this.stopped) return;
        this.stopped = true;
        this.onState(false, failure);
    }

    async #readOnce(signal) {
        const headers = { Accept: 'text/event-stream', ...authHeaders() };
        if (this.lastId) headers['Last-Event-ID'] = this.lastId;
        const response = await fetch(this.path, { headers, signal, cache: 'no-store' });
        if (!response.ok || !response.body) {
            const error = new Error(`event stream: ${response.status}`);
            error.status = response.status;
            throw error;
        }
        this.onState(true, null);
        const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
        let buffer = '';
        for (;;) {
            const { value, done } = await reader.read();
            if (done) throw new Error('event stream ended');
            buffer += value;
            let end;
            while ((end = buffer.search(/\r?\n\r?\n/)) >= 0) {
                const block = buffer.slice(0, end);
                buffer = buffer.slice(end).replace(/^\r?\n\r?\n/, '');
                this.#dispatch(block);
            }
        }
    }

    #dispatch(block) {
        let type = 'message';
        const data = [];
        let id = null;
        for (const line of block.split(/\r?\n/)) {
            if (!line || line.startsWith(':')) continue;
            const colon = line.indexOf(':');
            const field = colon < 0 ? line : line.slice(0, colon);
            const value = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
            if (field === 'event') type = value;
            else if (field === 'data') data.push(value);
            else if (field === 'id') id = value;
        }
        if (id !== null) this.lastId = id;
        if (!data.length && type === 'message') return;
        let parsed = data.join('\n');
        try { parsed = JSON.parse(parsed); } catch { /* plain text data */ }
        this.onEvent(type, parsed);
    }
}
