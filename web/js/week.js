// The week at a glance: seven days from Sunday, 24 hours down, a block per
// occurrence at its time and length. Each day is a heading with a list of
// its programmes, so that on a phone (and to a screen reader) the same
// markup reads as a plain list per day.

import { el, timeElement } from './dom.js';
import { DAY_NAMES, DAY_SHORT, addDays, clock, dayTitle, durationText, localDate, weekStart } from './time.js';
import { STATE_LABELS, dayLayout, weekBlocks } from './occurrences.js';

const SNAP_MINUTES = 5;
const MINUTES_PER_DAY = 24 * 60;
// .block's min-height (1.5rem) in a day of 24 hours of 2.6rem: about 35 minutes.
const MINIMUM_DRAWN_MS = 35 * 60 * 1000;

export class WeekView {
    constructor(hours, days, { onEdit, onCreate }) {
        this.hours = hours;
        this.days = days;
        this.onEdit = onEdit;
        this.onCreate = onCreate;
        this.offset = 0;
        this.data = { reservations: [], recordings: [], status: null };
        this.scrolled = false;
        this.builtFor = null;
        this.columns = [];
        for (let hour = 0; hour < 24; hour++)
            this.hours.append(el('div', { class: 'hour' }, `${String(hour).padStart(2, '0')}:00`));
        // Blocks come and go with the clock (what ended moves to the history,
        // the line of now moves): redraw twice a minute.
        setInterval(() => this.#draw(), 30000);
    }

    move(weeks) {
        this.offset = weeks === 0 ? 0 : this.offset + weeks;
        this.scrolled = false;
        this.#draw();
    }

    render(data) {
        this.data = { ...this.data, ...data };
        this.#draw();
    }

    setStatus(status) { this.render({ status }); }

    // The seven days are built once per week shown; a redraw replaces only the
    // lists whose programmes changed, so that a drag in progress, the focus and
    // the scroll position survive the live updates.
    #build(start, now) {
        this.columns = [];
        const sections = [];
        for (let i = 0; i < 7; i++) {
            const day = addDays(start, i);
            const list = el('ol', { class: 'blocks' });
            const empty = el('p', { class: 'empty-day' });
            const line = el('div', { class: 'now-line', 'aria-hidden': 'true', hidden: true });
            const body = el('div', { class: 'day-body', dataset: { date: localDate(day) } }, list, empty, line);
            const mark = el('span', { class: 'today-mark', hidden: true }, 'today');
            const section = el('section', { class: 'day', 'aria-labelledby': `day-${i}` },
                el('h4', { id: `day-${i}` }, dayHeading(day), mark), body);
            this.#dragToCreate(body, day);
            this.columns.push({ day, section, list, empty, line, mark, signature: null });
            sections.push(section);
        }
        this.days.replaceChildren(...sections);
        this.builtFor = start.getTime();
    }

    #draw() {
        const now = new Date();
        const start = addDays(weekStart(now), 7 * this.offset);
        const last = addDays(start, 6);
        document.getElementById('week-heading').textContent = `Week of ${dayTitle(start)} – ${dayTitle(last)}`;
        if (this.builtFor !== start.getTime()) this.#build(start, now);
        const blocks = weekBlocks({ weekStart: start, reservations: this.data.reservations, recordings: this.data.recordings, now });
        const focusedKey = document.activeElement?.closest?.('.block')?.dataset.key;

        for (const column of this.columns) {
            const { day } = column;
            const isToday = localDate(day) === localDate(now);
            column.section.classList.toggle('today', isToday);
            column.mark.hidden = !isToday;
            column.line.hidden = !isToday;
            if (isToday) column.line.style.top = `${((now.getHours() * 60 + now.getMinutes()) / MINUTES_PER_DAY) * 100}%`;
            const parts = dayLayout(blocks, day, MINIMUM_DRAWN_MS);
            column.empty.hidden = parts.length > 0;
            column.empty.textContent = addDays(day, 1) <= now ? 'Nothing recorded' : 'Nothing reserved';
            const signature = JSON.stringify(parts.map((p) => [p.block.key, p.block.state, p.block.name,
                p.block.start.getTime(), p.block.end.getTime(), p.top, p.height, p.lane, p.lanes]));
            if (signature === column.signature) continue;
            column.signature = signature;
            column.list.replaceChildren(...parts.map((part) => this.#blockItem(part, day)));
        }
        if (focusedKey) this.days.querySelector(`.block[data-key="${CSS.escape(focusedKey)}"] button`)?.focus();
        if (!this.scrolled) {
            this.scrolled = true;
            this.#scrollTo(this.offset === 0 ? now.getHours() * 60 + now.getMinutes()
                : Math.min(...blocks.map((b) => b.start.getHours() * 60), 8 * 60));
        }
    }

    // Shows `minutes` after midnight a third of the way down the grid (when the grid scrolls at all).
    #scrollTo(minutes) {
        const scroller = this.days.closest('.week');
        const body = this.days.querySelector('.day-body');
        if (!scroller || !body || scroller.scrollHeight <= scroller.clientHeight) return;
        const bodyTop = body.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
        scroller.scrollTop = bodyTop + (body.clientHeight * minutes) / MINUTES_PER_DAY - scroller.clientHeight / 3;
    }

    #blockItem(part, day) {
        const { block } = part;
        const label = STATE_LABELS[block.state] || block.state;
        const seconds = (block.end - block.start) / 1000;
        const continues = block.start < day ? ' (from the day before)' : '';
        // The name first: a short programme's block has room for one line only.
        const button = el('button', { type: 'button', class: 'block-button',
            title: `${block.name}, ${clock(block.start)}–${clock(block.end)}, ${label}` },
            el('span', { class: 'block-name' }, block.name),
            ' ',
            el('span', { class: 'block-time' },
                timeElement(block.start, clock(block.start)), '–', timeElement(block.end, clock(block.end))),
            ' ',
            el('span', { class: 'block-state' }, el('span', { class: 'state-icon', 'aria-hidden': 'true' }), label),
            el('span', { class: 'visually-hidden' }, `, ${durationText(seconds)}${continues}`));
        button.addEventListener('click', () => this.onEdit(block));
        const item = el('li', { class: `block state-${block.state}`, dataset: { key: block.key, state: block.state } }, button);
        // Custom properties, so that the phone layout (a plain list) can ignore them.
        item.style.setProperty('--top', `${part.top * 100}%`);
        item.style.setProperty('--height', `${part.height * 100}%`);
        item.style.setProperty('--left', `${(part.lane / part.lanes) * 100}%`);
        item.style.setProperty('--width', `${100 / part.lanes}%`);
        return item;
    }

    // Press on an empty time and drag down: a new reservation at that time,
    // as long as the drag (a click alone gives one hour).
    #dragToCreate(body, day) {
        let anchor = null;
        let ghost = null;
        const minuteAt = (event) => {
            const rect = body.getBoundingClientRect();
            const fraction = Math.min(Math.max((event.clientY - rect.top) / rect.height, 0), 1);
            return Math.round((fraction * MINUTES_PER_DAY) / SNAP_MINUTES) * SNAP_MINUTES;
        };
        const span = (event) => {
            const a = anchor;
            const b = minuteAt(event);
            const from = Math.min(a, b);
            const to = Math.max(a, b);
            return to - from >= SNAP_MINUTES ? [from, to] : [Math.min(a, MINUTES_PER_DAY - 60), Math.min(a, MINUTES_PER_DAY - 60) + 60];
        };
        body.addEventListener('pointerdown', (event) => {
            if (event.button !== 0 || event.target.closest('.block') || getComputedStyle(body).position !== 'relative') return;
            anchor = minuteAt(event);
            body.setPointerCapture(event.pointerId);
            ghost = el('div', { class: 'ghost', 'aria-hidden': 'true' });
            body.append(ghost);
            const [from, to] = span(event);
            this.#placeGhost(ghost, from, to);
            event.preventDefault();
        });
        body.addEventListener('pointermove', (event) => {
            if (anchor === null) return;
            const [from, to] = span(event);
            this.#placeGhost(ghost, from, to);
        });
        const finish = (event, cancelled) => {
            if (anchor === null) return;
            const [from, to] = span(event);
            anchor = null;
            ghost?.remove();
            ghost = null;
            if (cancelled) return;
            const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, from);
            this.onCreate(start, (to - from) * 60);
        };
        body.addEventListener('pointerup', (event) => finish(event, false));
        body.addEventListener('pointercancel', (event) => finish(event, true));
    }

    #placeGhost(ghost, from, to) {
        ghost.style.top = `${(from / MINUTES_PER_DAY) * 100}%`;
        ghost.style.height = `${((to - from) / MINUTES_PER_DAY) * 100}%`;
        const start = `${String(Math.floor(from / 60)).padStart(2, '0')}:${String(from % 60).padStart(2, '0')}`;
        ghost.textContent = `New at ${start}, ${durationText((to - from) * 60)}`;
    }
}

// The full day name for people reading a list; the grid's narrow columns show the short one.
function dayHeading(day) {
    return el('time', { datetime: localDate(day) },
        el('span', { class: 'day-long' }, DAY_NAMES[day.getDay()]),
        el('span', { class: 'day-short', 'aria-hidden': 'true' }, DAY_SHORT[day.getDay()]),
        ` ${day.getDate()} ${day.toLocaleString('en-GB', { month: 'short' })}`);
}
