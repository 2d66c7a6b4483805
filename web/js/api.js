// The scheduler's HTTP API, and nothing else: every request of the page goes
// through here, so that the offline state, the token and the error shape are
// handled in one place.

const TOKEN_KEY = 'velmora.token';

// A request the service answered with an error: its message and the field at fault.
export class ApiError extends Error {
    constructor(status, message, field) {
        super(message);
        this.status = status;
        this.field = field || null;
    }
}

// The service could not be reached at all (refused, reset, no route).
export class UnreachableError extends Error {}

const listeners = { online: new Set(), token: new Set() };
let online = true;

export function onConnectivity(listener) { listeners.online.add(listener); }
export function onTokenNeeded(listener) { listeners.token.add(listener); }
export function isOnline() { return online; }

function setOnline(value) {
    if (online === value) return;
    online = value;
    for (const listener of listeners.online) listener(value);
}

// Kept for the browser tab's session only: never in localStorage.
export function token() { return sessionStorage.getItem(TOKEN_KEY) || ''; }
export function setToken(value) {
    if (value) sessionStorage.setItem(TOKEN_KEY, value);
    else sessionStorage.removeItem(TOKEN_KEY);
}

export function authHeaders() {
    const value = token();
    return value ? { Authorization: `Bearer ${value}` } : {};
}

async function errorFrom(response) {
    let message = `${response.status} ${response.statusText}`;
    let field = null;
    try {
        const body = await response.json();
        const inner = body && typeof body.error === 'object' && body.error ? body.error : body;
        message = inner.message || (typeof inner.error === 'string' ? inner.error : '') || message;
        field = inner.field || null;
    } catch { /* not JSON: keep the status line */ }
    return new ApiError(response.status, message, field);
}

// One JSON request. Changing requests carry application/json, which the
// service requires (a cross-site form cannot send it without a preflight).
export async function request(method, path, body) {
    const headers = { Accept: 'application/json', ...authHeaders() };
    const init = { method, headers, cache: 'no-store' };
    if (body !== undefined) {
        headers['Content-Type'] = 'application/json';
        init.body = JSON.stringify(body);
    }
    let response;
    try {
        response = await fetch(path, init);
    } catch (cause) {
        setOnline(false);
        throw new UnreachableError(`The scheduler cannot be reached (${cause.message}).`);
    }
    setOnline(true);
    if (response.status === 401) {
        for (const listener of listeners.token) listener();
        throw await errorFrom(response);
    }
    if (!response.ok) throw await errorFrom(response);
    if (response.status === 204) return null;
    const text = await response.text();
    return text ? JSON.parse(text) : null;
}

// Lists may come bare or wrapped in an object ({"reservations": [...]}).
function list(value, ...keys) {
    if (Array.isArray(value)) return value;
    for (const key of keys) if (value && Array.isArray(value[key])) return value[key];
    return [];
}

export const api = {
    reservations: async () => list(await request('GET', '/api/reservations'), 'reservations', 'items'),
    reservation: (id) => request('GET', `/api/reservations/${encodeURIComponent(id)}`),
    createReservation: (body) => request('POST', '/api/reservations', body),
    replaceReservation: (id, body) => request('PUT', `/api/reservations/${encodeURIComponent(id)}`, body),
    changeReservation: (id, body) => request('PATCH', `/api/reservations/${encodeURIComponent(id)}`, body),
    deleteReservation: (id) => request('DELETE', `/api/reservations/${encodeURIComponent(id)}`),
    upcoming: async (hours) => list(await request('GET', `/api/upcoming?hours=${hours}`), 'upcoming', 'occurrences', 'items'),
    // One page of the history, newest first; `before` is the id of the last one shown.
    recordings: async ({ reservation, limit, before } = {}) => {
        const query = new URLSearchParams();
        if (reservation) query.set('reservation', reservation);
        if (limit) query.set('limit', limit);
        if (before) query.set('before', before);
        const text = query.toString();
        return list(await request('GET', `/api/recordings${text ? `?${text}` : ''}`), 'recordings', 'items');
    },
    recording: (id) => request('GET', `/api/recordings/${encodeURIComponent(id)}`),
    deleteRecording: (id) => request('DELETE', `/api/recordings/${encodeURIComponent(id)}`),
    stopRecording: (id) => request('POST', `/api/recordings/${encodeURIComponent(id)}/stop`, {}),
    audioUrl: (id) => `/api/recordings/${encodeURIComponent(id)}/audio`,
    devices: async () => list(await request('GET', '/api/devices'), 'devices', 'items'),
    status: () => request('GET', '/api/status'),
    recordNow: (body) => request('POST', '/api/record-now', body),
};
