// What the week view draws: every occurrence of the reservations inside one
// week, merged with the history (what already happened, or is happening) and
// laid out in lanes so that overlapping programmes stand side by side.

import { addDays, parseInstant, startOfDay } from './time.js';
import { recordingName } from './names.js';

// The states a block can be in; each has a text label, never colour alone.
export const STATE_LABELS = {
    enabled: 'scheduled',
    disabled: 'disabled',
    'failed-last': 'failed last time',
    recording: 'recording now',
    complete: 'complete',
    'complete-with-gaps': 'complete with gaps',
    failed: 'failed',
    interrupted: 'interrupted',
    missed: 'missed',
};

// The API's status words, spelt with dashes here ("complete with gaps" or
// "complete_with_gaps" both become "complete-with-gaps").
export function statusKey(status) {
    return String(status || '').trim().toLowerCase().replace(/[\s_]+/g, '-');
}

// The reservation's occurrences that start inside [from, to): weekly on its
// day flags from its start date on, or once on its date when no flag is set.
// A night programme (before 05:00) answers to the previous day's flag, the
// broadcast day: "Monday 25:00" is Tuesday 01:00. The service plans the same way.
export function reservationOccurrences(reservation, from, to) {
    const first = parseInstant(reservation.start);
    if (!first) return [];
    const duration = Number(reservation.duration) * 1000;
    const days = reservation.days || [];
    const result = [];
    if (!days.some(Boolean)) {
        const end = new Date(first.getTime() + duration);
        if (first < to && end > from) result.push({ start: first, end });
        return result;
    }
    const night = reservation.night_programme !== false && first.getHours() < 5;
    const firstDay = new Date(first.getFullYear(), first.getMonth(), first.getDate());
    for (let day = addDays(startOfDay(from), -1); day < to; day = addDays(day, 1)) {
        const broadcastDay = (day.getDay() + (night ? 6 : 0)) % 7;
        if (!days[broadcastDay] || day < firstDay) continue;
        const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(),
            first.getHours(), first.getMinutes(), first.getSeconds());
        const end = new Date(start.getTime() + duration);
        if (start < to && end > from) result.push({ start, end });
    }
    return result;
}

function overlaps(a, b) { return a.start < b.end && b.start < a.end; }

// Blocks for the week that begins at `weekStart` (a Sunday, 00:00).
export function weekBlocks({ weekStart, reservations, recordings, now }) {
    const weekEnd = addDays(weekStart, 7);
    const byId = new Map(reservations.map((r) => [String(r.id), r]));
    const latestStatus = new Map();
    for (const recording of recordings) {   // newest first
        const key = String(recording.reservation ?? '');
        if (key && !latestStatus.has(key)) latestStatus.set(key, statusKey(recording.status));
    }

    const history = [];
    for (const recording of recordings) {
        const start = parseInstant(recording.scheduled_start) || parseInstant(recording.started);
        if (!start) continue;
        // A recording stopped early ends where it stopped.
        const scheduledEnd = parseInstant(recording.scheduled_end);
        const stopped = parseInstant(recording.stopped);
        const end = (stopped && (!scheduledEnd || stopped < scheduledEnd) && stopped > start ? stopped : scheduledEnd) || now;
        if (end <= weekStart || start >= weekEnd) continue;
        const reservation = byId.get(String(recording.reservation ?? ''));
        history.push({
            key: `recording-${recording.id}`,
            reservationId: reservation ? reservation.id : null,
            recordingId: recording.id,
            name: recordingName(recording, reservations),
            start, end,
            state: statusKey(recording.status) in STATE_LABELS ? statusKey(recording.status) : 'complete',
        });
    }

    const blocks = [...history];
    for (const reservation of reservations) {
        const lastFailed = latestStatus.get(String(reservation.id)) === 'failed';
        for (const occurrence of reservationOccurrences(reservation, weekStart, weekEnd)) {
            // What already happened is told by the history alone.
            if (occurrence.end <= now) continue;
            const recorded = history.some((h) => String(h.reservationId) === String(reservation.id) && overlaps(h, occurrence));
            if (recorded) continue;
            blocks.push({
                key: `reservation-${reservation.id}-${occurrence.start.getTime()}`,
                reservationId: reservation.id,
                recordingId: null,
                name: reservation.name,
                start: occurrence.start,
                end: occurrence.end,
                state: !reservation.enabled ? 'disabled' : lastFailed ? 'failed-last' : 'enabled',
            });
        }
    }
    return blocks.sort((a, b) => a.start - b.start || b.end - a.end);
}

// The part of each block that falls on `day`, with its lane among the blocks
// it overlaps: { block, top, height (fractions of the day), lane, lanes }.
// A block is drawn at least `minimumMs` tall (a readable line), so lanes are
// shared by what overlaps on screen, not only in time.
export function dayLayout(blocks, day, minimumMs = 0) {
    const dayStart = day.getTime();
    const dayEnd = addDays(day, 1).getTime();
    const span = dayEnd - dayStart;
    const parts = blocks
        .filter((b) => b.start.getTime() < dayEnd && b.end.getTime() > dayStart)
        .map((block) => {
            const from = Math.max(block.start.getTime(), dayStart);
            const to = Math.min(Math.max(block.end.getTime(), block.start.getTime() + 1), dayEnd);
            return { block, from, to, drawnTo: Math.max(to, from + minimumMs),
                top: (from - dayStart) / span, height: (to - from) / span, lane: 0, lanes: 1 };
        });
    // Clusters of blocks that overlap one another share the width of the day.
    let cluster = [];
    let clusterEnd = -Infinity;
    const close = () => {
        const lanes = cluster.reduce((n, p) => Math.max(n, p.lane + 1), 1);
        for (const p of cluster) p.lanes = lanes;
        cluster = [];
    };
    for (const part of parts) {
        if (part.from >= clusterEnd && cluster.length) close();
        const laneEnds = [];
        for (const p of cluster) laneEnds[p.lane] = Math.max(laneEnds[p.lane] ?? -Infinity, p.drawnTo);
        let lane = 0;
        while (laneEnds[lane] !== undefined && laneEnds[lane] > part.from) lane++;
        part.lane = lane;
        cluster.push(part);
        clusterEnd = Math.max(clusterEnd, part.drawnTo);
    }
    if (cluster.length) close();
    return parts;
}
