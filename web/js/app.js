// The page: loads what the views show, keeps it live from the event stream,
// and says so when the service cannot be reached (and retries) or needs its token.

import { api, onConnectivity, onTokenNeeded, setToken, token, UnreachableError } from './api.js';
import { EventStream } from './events.js';
import { WeekView } from './week.js';
import { ReservationList } from './reservation_list.js';
import { ReservationForm } from './form.js';
import { NowPanel, runningOf } from './now.js';
import { RecordingsView } from './recordings.js';
import { DevicesView } from './devices.js';
import { announce, showError } from './status.js';
import { confirmAction } from './confirm.js';
import { $ } from './dom.js';
import { dateTime, parseInstant } from './time.js';

const state = { reservations: [], weekRecordings: [], devices: [], status: null };

const week = new WeekView($('#week-hours'), $('#week-days'), {
    onEdit: (block) => editBlock(block),
    onCreate: (start, seconds) => form.openNew({ start, duration: seconds }),
});
const list = new ReservationList($('#reservation-list'), { onEdit: (id) => editReservation(id) });
const form = new ReservationForm($('#reservation-dialog'), {
    devices: () => state.devices,
    onSaved: (reservation, created, overlaps) => {
        upsert(reservation);
        // The service answers a save with the occurrences it overlaps: both will record, the user should know.
        const others = [...new Map((overlaps || []).map((o) => [o.reservation, o])).values()]
            .map((o) => `${o.name} (${dateTime(parseInstant(o.start))})`);
        announce(`${created ? 'Reserved' : 'Saved'} “${reservation.name}”.` +
            (others.length ? ` It overlaps ${others.join(', ')}; both will be recorded.` : ''));
        refresh(['week']);
    },
    onDeleted: (id, name) => {
        state.reservations = state.reservations.filter((r) => String(r.id) !== String(id));
        renderSchedule();
        announce(`Deleted “${name}”.`);
    },
    confirm: confirmAction,
});
const now = new NowPanel($('#now'), {
    names: () => state.reservations,
    onStopped: () => refresh(['status', 'week']),
    onStarted: () => refresh(['status', 'week', 'recordings']),
});
const recordings = new RecordingsView($('#view-recordings'), { confirm: confirmAction, names: () => state.reservations });
const devices = new DevicesView($('#device-rows'));

function upsert(reservation) {
    const index = state.reservations.findIndex((r) => String(r.id) === String(reservation.id));
    if (index >= 0) state.reservations[index] = reservation;
    else state.reservations.push(reservation);
    renderSchedule();
}

function renderSchedule() {
    week.render({ reservations: state.reservations, recordings: state.weekRecordings, status: state.status });
    list.render(state.reservations, state.weekRecordings);
}

async function editReservation(id) {
    const known = state.reservations.find((r) => String(r.id) === String(id));
    try {
        form.openEdit(await api.reservation(id));
    } catch (error) {
        if (known && error instanceof UnreachableError) form.openEdit(known);
        else showError(error);
    }
}

function editBlock(block) {
    if (block.reservationId != null) editReservation(block.reservationId);
    else { location.hash = '#recordings'; }
}

// The service pushes starts and stops, not the growing size of a file: while
// something records, the status is asked for again every few seconds.
let sizeTimer = null;
function followSize() {
    clearTimeout(sizeTimer);
    sizeTimer = null;
    if (runningOf(state.status).length) sizeTimer = setTimeout(() => refresh(['status']), 3000);
}

// Loaders by name; a refresh runs the ones asked for, at most one of each at a time.
const loaders = {
    reservations: async () => { state.reservations = await api.reservations(); renderSchedule(); },
    week: async () => { state.weekRecordings = await api.recordings({ limit: 200 }); renderSchedule(); },
    status: async () => {
        state.status = await api.status();
        now.render(state.status, state.devices);
        week.setStatus(state.status);
        followSize();
    },
    devices: async () => { state.devices = await api.devices(); devices.render(state.devices); form.setDevices(state.devices); now.render(state.status, state.devices); },
    recordings: async () => { if (!$('#view-recordings').hidden) await recordings.reload(); },
};
const running = new Map();
const again = new Set();

function refresh(names = Object.keys(loaders)) {
    return Promise.all(names.map((name) => {
        if (running.has(name)) { again.add(name); return running.get(name); }
        const run = (async () => {
            try { await loaders[name](); } catch (error) { if (!(error instanceof UnreachableError)) showError(error); }
            running.delete(name);
            if (again.delete(name)) await refresh([name]);
        })();
        running.set(name, run);
        return run;
    }));
}

// Live updates: every event that changes the schedule or a recording reloads
// what it touches; "resync" (the service kept too little for us) reloads all.
const stream = new EventStream('/api/events', (type) => {
    if (type === 'heartbeat' || type === 'hello') return;
    if (type === 'resync') { refresh(); return; }
    if (/reservation/.test(type)) refresh(['reservations', 'week', 'status']);
    else refresh(['status', 'week', 'recordings']);
}, (connected, failure) => {
    if (connected) { setConnection(true); refresh(['status', 'week']); }
    else if (failure && failure.status === 401) showTokenDialog();
    else if (failure && failure.status) { showError(failure); startRetrying(); }
    else startRetrying();
});

// Offline: a banner that counts down to the next try; the first answer
// brings everything back and reopens the stream.
let retryTimer = null;
let retryDelay = 1;
function setConnection(up) {
    $('#offline').hidden = up;
    $('#connection').classList.toggle('down', !up);
    $('#connection-text').textContent = up ? 'Live' : 'Offline';
}

function startRetrying() {
    setConnection(false);
    if (retryTimer) return;
    retryDelay = 1;
    scheduleRetry();
}

function scheduleRetry() {
    let left = retryDelay;
    const tick = () => {
        $('#offline-detail').textContent = left > 0 ? `Trying again in ${left} s.` : 'Trying again…';
        if (left <= 0) { retryTimer = null; tryAgain(); return; }
        left -= 1;
        retryTimer = setTimeout(tick, 1000);
    };
    tick();
}

async function tryAgain() {
    clearTimeout(retryTimer);
    retryTimer = null;
    $('#offline-detail').textContent = 'Trying again…';
    try {
        await api.status();
    } catch (error) {
        if (error instanceof UnreachableError) {
            retryDelay = Math.min(retryDelay * 2, 10);
            scheduleRetry();
            return;
        }
    }
    setConnection(true);
    await refresh();
    stream.start();
}

onConnectivity((up) => { if (!up) startRetrying(); });
$('#offline-retry').addEventListener('click', () => tryAgain());

// Behind a token: asked for once, kept for this tab's session.
let askingToken = false;
function showTokenDialog() {
    if (askingToken) return;
    askingToken = true;
    stream.stop();
    $('#token-error').textContent = token() ? 'The scheduler refused that token.' : '';
    $('#token-input').value = '';
    $('#token-dialog').showModal();
}
onTokenNeeded(showTokenDialog);
$('#token-dialog').addEventListener('close', () => { askingToken = false; });
$('#token-form').addEventListener('submit', (event) => {
    event.preventDefault();
    setToken($('#token-input').value.trim());
    $('#token-dialog').close();
    askingToken = false;
    stream.stop();
    refresh().then(() => stream.start());
});

// Views: the hash names the one shown; every view is a real link in the nav.
function showView() {
    const name = (location.hash || '#schedule').slice(1);
    const view = ['schedule', 'recordings', 'devices'].includes(name) ? name : 'schedule';
    for (const section of document.querySelectorAll('main > .view')) section.hidden = section.id !== `view-${view}`;
    for (const link of document.querySelectorAll('nav a')) {
        if (link.dataset.view === view) link.setAttribute('aria-current', 'page');
        else link.removeAttribute('aria-current');
    }
    if (view === 'recordings') recordings.reload().catch((error) => { if (!(error instanceof UnreachableError)) showError(error); });
    if (view === 'devices') refresh(['devices']);
}
window.addEventListener('hashchange', showView);

$('#week-previous').addEventListener('click', () => week.move(-1));
$('#week-next').addEventListener('click', () => week.move(1));
$('#week-today').addEventListener('click', () => week.move(0));
$('#new-reservation').addEventListener('click', () => form.openNew({}));

showView();
refresh().then(() => stream.start());
