// The page's own rules, which must agree with the recorder's and the
// planner's: the next file name of the preview, the occurrences drawn in the
// week (weekly flags, night programmes, one-shots, lanes for overlaps) and
// durations the way people write them. Plain modules, run straight in Node.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

process.env.TZ = 'Europe/Berlin';   // real daylight-saving changes on 2026-03-29 and 2026-10-25
const { fileName } = await import('../../web/js/filename.js');
const { reservationOccurrences, dayLayout, weekBlocks } = await import('../../web/js/occurrences.js');
const { parseDuration, weekStart } = await import('../../web/js/time.js');

const at = (text) => { const [d, t] = text.split(' '); const [y, mo, da] = d.split('-').map(Number); const [h, mi] = t.split(':').map(Number); return new Date(y, mo - 1, da, h, mi); };
const NONE = [false, false, false, false, false, false, false];

describe('the preview of the next file name', () => {
    const cases = [
        ['%file%_yyyymmdd(ww)', 'News', false, '2004-10-28 08:10', 'News_20041028(木).mp3'],
        ['%file%_yyyymmdd(ww)', 'News', true, '2004-10-29 01:30', 'News_20041028(木).mp3'],
        ['%file%_yyyymmdd(ww)', 'News', true, '2004-10-29 05:00', 'News_20041029(金).mp3'],
        ['%file%_yyyymmdd(ww)', 'News', true, '2004-03-01 02:00', 'News_20040229(日).mp3'],
        ['%file%_yyyymmdd(ww)', 'News', true, '2005-01-01 00:30', 'News_20041231(金).mp3'],
        ['%file%', 'Goodmm', false, '2004-10-28 08:10', 'Good10.mp3'],
        ['yyyyy', 'x', false, '2004-10-28 08:10', '2004y.mp3'],
        ['mmmm', 'x', false, '2004-10-28 08:10', '1010.mp3'],
        ['mmm', 'x', false, '2004-10-28 08:10', '10m.mp3'],
        ['%file%', '土yyy', false, '2004-10-28 08:10', '土yyy.mp3'],
        ['YYYY MM DD WW %FILE%', 'x', false, '2004-10-28 08:10', 'YYYY MM DD WW %FILE%.mp3'],
        ['yyyy-mm-dd', 'x', false, '2004-03-07 12:00', '2004-03-07.mp3'],
    ];
    for (const [template, name, nightProgramme, when, expected] of cases) {
        test(`${template} for ${name} at ${when}${nightProgramme ? ' (night programme)' : ''}`, () => {
            assert.equal(fileName({ template, name, nightProgramme, at: at(when) }), expected);
        });
    }
});

describe('occurrences in the week', () => {
    const week = (date) => [weekStart(at(date)), new Date(weekStart(at(date)).getTime() + 7 * 86400e3)];
    const starts = (reservation, date) => reservationOccurrences(reservation, ...week(date))
        .map((o) => `${o.start.getDate()} ${o.start.toTimeString().slice(0, 5)}`);
    const cases = [
        { what: 'weekdays from their first date', r: { start: '2026-12-22T06:00:00', duration: 3600, days: [false, true, true, true, true, true, false] }, week: '2026-12-23 00:00', want: ['22 06:00', '23 06:00', '24 06:00', '25 06:00'] },
        { what: 'a one-shot on its date only', r: { start: '2026-12-24T21:00:00', duration: 600, days: NONE }, week: '2026-12-20 00:00', want: ['24 21:00'] },
        { what: 'a one-shot in another week', r: { start: '2027-01-04T21:00:00', duration: 600, days: NONE }, week: '2026-12-20 00:00', want: [] },
        { what: 'a night programme airs after its day: Tuesday 01:00 is Wednesday early', r: { start: '2026-12-01T01:00:00', duration: 3600, days: [false, false, true, false, false, false, false], night_programme: true }, week: '2026-12-20 00:00', want: ['23 01:00'] },
        { what: 'without the night flag Tuesday 01:00 is Tuesday', r: { start: '2026-12-01T01:00:00', duration: 3600, days: [false, false, true, false, false, false, false], night_programme: false }, week: '2026-12-20 00:00', want: ['22 01:00'] },
        { what: 'Saturday night reaches into the next week; last week\'s Saturday night opens this one', r: { start: '2026-12-01T02:00:00', duration: 3600, days: [false, false, false, false, false, false, true] }, week: '2026-12-20 00:00', want: ['20 02:00'] },
        { what: 'the clock time stays across the spring change', r: { start: '2026-03-01T06:00:00', duration: 3600, days: [true, true, false, false, false, false, false] }, week: '2026-03-29 12:00', want: ['29 06:00', '30 06:00'] },
        { what: 'a programme ending after midnight on the week\'s first day is shown', r: { start: '2026-12-19T23:30:00', duration: 3600, days: NONE }, week: '2026-12-20 00:00', want: ['19 23:30'] },
    ];
    for (const c of cases) test(c.what, () => assert.deepEqual(starts(c.r, c.week), c.want));

    test('what already happened comes from the history, with its status, and a failed reservation warns ahead', () => {
        const now = at('2026-12-23 12:00');
        const reservations = [{ id: 1, name: 'News', start: '2026-12-01T06:00:00', duration: 3600, days: [true, true, true, true, true, true, true], enabled: true }];
        const recordings = [{ id: 9, reservation: 1, status: 'failed', scheduled_start: at('2026-12-23 06:00').toISOString(), scheduled_end: at('2026-12-23 07:00').toISOString() }];
        const blocks = weekBlocks({ weekStart: weekStart(now), reservations, recordings, now });
        assert.deepEqual(blocks.map((b) => `${b.start.getDate()} ${b.state}`),
            ['23 failed', '24 failed-last', '25 failed-last', '26 failed-last']);
    });
});

describe('overlapping programmes share the width of the day', () => {
    const day = at('2026-12-23 00:00');
    const block = (from, to) => ({ start: at(`2026-12-23 ${from}`), end: at(`2026-12-23 ${to}`) });
    const lanes = (...blocks) => dayLayout(blocks, day).map((p) => `${p.lane}/${p.lanes}`);
    test('apart', () => assert.deepEqual(lanes(block('06:00', '07:00'), block('07:00', '08:00')), ['0/1', '0/1']));
    test('two overlapping', () => assert.deepEqual(lanes(block('20:30', '22:00'), block('21:00', '22:00')), ['0/2', '1/2']));
    test('a lane freed is used again', () => assert.deepEqual(
        lanes(block('20:00', '23:00'), block('20:30', '21:00'), block('21:30', '22:00')), ['0/2', '1/2', '1/2']));
    test('three at once', () => assert.deepEqual(
        lanes(block('10:00', '12:00'), block('10:30', '11:30'), block('11:00', '11:15')), ['0/3', '1/3', '2/3']));
});

describe('durations as people write them', () => {
    const cases = [['1h30m', 5400], ['45m', 2700], ['90', 5400], ['1:30', 5400], ['1:30:15', 5415], ['4s', 4], ['2h', 7200],
        ['25h', 90000], ['0m', 0], [' 1h 5m ', 3900], ['', null], ['abc', null], ['1x', null], ['h', null]];
    for (const [text, seconds] of cases) test(JSON.stringify(text), () => assert.equal(parseDuration(text), seconds));
});

describe('blocks too short to read are drawn a line tall, and lanes follow what is drawn', () => {
    const day = at('2026-12-23 00:00');
    const block = (from, to) => ({ start: at(`2026-12-23 ${from}`), end: at(`2026-12-23 ${to}`) });
    const lanes = (...blocks) => dayLayout(blocks, day, 35 * 60 * 1000).map((p) => `${p.lane}/${p.lanes}`);
    test('two short recordings a minute apart', () => assert.deepEqual(lanes(block('14:19', '14:20'), block('14:21', '14:22')), ['0/2', '1/2']));
    test('apart by more than a line', () => assert.deepEqual(lanes(block('14:00', '14:01'), block('15:00', '15:01')), ['0/1', '0/1']));
});
