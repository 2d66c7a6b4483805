// Local dates and times as the API writes them, and as people read them.

export const DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
export const DAY_SHORT = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

const pad = (value, width = 2) => String(value).padStart(width, '0');

// "YYYY-MM-DDTHH:MM:SS" in local time, the reservation's `start`.
export function localIso(date) {
    return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
        `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

export function localDate(date) { return localIso(date).slice(0, 10); }

// A local "YYYY-MM-DDTHH:MM[:SS]" (no offset) or an ISO instant with offset.
export function parseInstant(text) {
    if (!text) return null;
    const local = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text);
    if (local) {
        const [, y, mo, d, h, mi, s] = local.map(Number);
        return new Date(y, mo - 1, d, h, mi, s || 0);
    }
    const date = new Date(text);
    return Number.isNaN(date.getTime()) ? null : date;
}

export function startOfDay(date) { return new Date(date.getFullYear(), date.getMonth(), date.getDate()); }

export function addDays(date, days) {
    return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days,
        date.getHours(), date.getMinutes(), date.getSeconds());
}

// The Sunday that begins the week holding `date` (weeks begin on Sunday, like the day flags).
export function weekStart(date) { return addDays(startOfDay(date), -date.getDay()); }

export function clock(date, seconds = false) {
    return `${pad(date.getHours())}:${pad(date.getMinutes())}${seconds ? `:${pad(date.getSeconds())}` : ''}`;
}

export function dayTitle(date) {
    return `${DAY_NAMES[date.getDay()]} ${date.getDate()} ${date.toLocaleString('en-GB', { month: 'short' })}`;
}

export function dateTime(date) {
    return `${DAY_SHORT[date.getDay()]} ${localDate(date)} ${clock(date)}`;
}

// 5400 -> "1 h 30 min"; 45 -> "45 s".
export function durationText(seconds) {
    seconds = Math.max(0, Math.round(seconds));
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = seconds % 60;
    const parts = [];
    if (h) parts.push(`${h} h`);
    if (m) parts.push(`${m} min`);
    if (s || !parts.length) parts.push(`${s} s`);
    return parts.join(' ');
}

// 3725 -> "1:02:05"; a running clock or countdown.
export function elapsedText(seconds) {
    seconds = Math.max(0, Math.floor(seconds));
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    return h ? `${h}:${pad(m)}:${pad(seconds % 60)}` : `${m}:${pad(seconds % 60)}`;
}

// Durations the way people write them: "1h30m", "90m", "45s", "1:30" (h:mm),
// "1:30:00", or a plain number of minutes. Returns seconds, or null when the
// text is not a duration at all. Range checks are the service's.
export function parseDuration(text) {
    const value = String(text).trim().toLowerCase().replace(/\s+/g, '');
    if (!value) return null;
    if (/^\d+$/.test(value)) return Number(value) * 60;
    const colon = /^(\d+):(\d{1,2})(?::(\d{1,2}))?$/.exec(value);
    if (colon) return Number(colon[1]) * 3600 + Number(colon[2]) * 60 + Number(colon[3] || 0);
    const units = /^(?:(\d+)h)?(?:(\d+)m(?:in)?)?(?:(\d+)s)?$/.exec(value);
    if (units && (units[1] || units[2] || units[3]))
        return Number(units[1] || 0) * 3600 + Number(units[2] || 0) * 60 + Number(units[3] || 0);
    return null;
}

// 5400 -> "1h30m", the form's way of writing a duration.
export function durationInput(seconds) {
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = seconds % 60;
    return `${h ? `${h}h` : ''}${m ? `${m}m` : ''}${s || (!h && !m) ? `${s}s` : ''}`;
}

export function sizeText(bytes) {
    if (bytes == null) return '';
    if (bytes < 1024) return `${bytes} B`;
    if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KiB`;
    if (bytes < 1024 ** 3) return `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
    return `${(bytes / 1024 ** 3).toFixed(2)} GiB`;
}
