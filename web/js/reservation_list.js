// The same reservations as a plain list: what, when, how long, and whether
// it is on, each with its own button to edit it.

import { el } from './dom.js';
import { DAY_SHORT, clock, durationText, localDate, parseInstant } from './time.js';
import { statusKey } from './occurrences.js';

const WEEKDAYS = [false, true, true, true, true, true, false];

export function daysText(days) {
    days = days || [];
    if (!days.some(Boolean)) return 'once';
    if (days.every(Boolean)) return 'every day';
    if (days.every((d, i) => d === WEEKDAYS[i])) return 'weekdays';
    return DAY_SHORT.filter((_, i) => days[i]).join(', ');
}

export class ReservationList {
    constructor(list, { onEdit }) {
        this.list = list;
        this.onEdit = onEdit;
    }

    render(reservations, recordings) {
        const last = new Map();
        for (const recording of recordings) {
            const key = String(recording.reservation ?? '');
            if (key && !last.has(key)) last.set(key, statusKey(recording.status));
        }
        const sorted = [...reservations].sort((a, b) => {
            const ta = parseInstant(a.start);
            const tb = parseInstant(b.start);
            return (ta ? ta.getHours() * 60 + ta.getMinutes() : 0) - (tb ? tb.getHours() * 60 + tb.getMinutes() : 0) ||
                String(a.name).localeCompare(String(b.name));
        });
        if (!sorted.length) {
            this.list.replaceChildren(el('li', { class: 'empty' }, 'No reservations yet. Use “New reservation” or drag on the week.'));
            return;
        }
        // One-time reservations that are over (Record now makes one each time) go in a closed group of their own.
        const now = Date.now();
        const over = (r) => !(r.days || []).some(Boolean) &&
            (parseInstant(r.start)?.getTime() ?? 0) + (Number(r.duration) + Number(r.post_roll || 0)) * 1000 < now;
        const items = (list) => list.map((reservation) => this.#item(reservation, last));
        const done = sorted.filter(over);
        const open = this.list.querySelector('details.done')?.open ?? false;
        const current = items(sorted.filter((r) => !over(r)));
        if (done.length) {
            current.push(el('li', { class: 'done-group' }, el('details', { class: 'done', open },
                el('summary', {}, `${done.length} past one-time reservation${done.length === 1 ? '' : 's'}`),
                el('ul', { class: 'reservation-list' }, items(done)))));
        }
        this.list.replaceChildren(...current);
    }

    #item(reservation, last) {
        const start = parseInstant(reservation.start);
        const days = reservation.days || [];
        // A night programme is listed under its broadcast day: "Tue night at 01:00" airs early on Wednesday.
        const night = reservation.night_programme !== false && start && start.getHours() < 5 && days.some(Boolean);
        const when = start
            ? `${days.some(Boolean) ? daysText(days) : `once on ${localDate(start)}`}${night ? ' nights' : ''} at ${clock(start, start.getSeconds() !== 0)}`
            : '';
        const flags = [];
        if (!reservation.enabled) flags.push(el('span', { class: 'tag tag-disabled' }, 'disabled'));
        if (last.get(String(reservation.id)) === 'failed') flags.push(el('span', { class: 'tag tag-failed' }, '! failed last time'));
        return el('li', { class: `reservation${reservation.enabled ? '' : ' is-disabled'}` },
            el('button', { type: 'button', class: 'reservation-name', onclick: () => this.onEdit(reservation.id) },
                reservation.name, el('span', { class: 'visually-hidden' }, ' — edit')),
            el('span', { class: 'reservation-when' }, `${when}, ${durationText(Number(reservation.duration))}`),
            flags);
    }
}
