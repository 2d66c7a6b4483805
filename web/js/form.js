// The reservation form, in a modal dialog: every attribute of a reservation,
// only legal bit rates and modes offered, the service's own validation
// messages beside the field they name, and a live preview of the next file's
// name. What the user typed survives an unreachable service and a reload.

import { api, ApiError, UnreachableError } from './api.js';
import { $, el } from './dom.js';
import { DAY_NAMES, DAY_SHORT, addDays, dateTime, durationInput, localDate, localIso, parseDuration, parseInstant } from './time.js';
import { fileName, filePath } from './filename.js';
import { reservationOccurrences } from './occurrences.js';
import { deviceId, deviceLabel, isDefaultDevice } from './devices.js';

export const BIT_RATES = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const DEFAULT_DEVICE = '{00000000-0000-0000-0000-000000000000}';
const DRAFT_KEY = 'velmora.reservation-draft';
const FIELDS = ['name', 'days', 'start', 'duration', 'pre_roll', 'post_roll', 'device', 'bitrate', 'mode',
    'save_location', 'template', 'keep', 'enabled', 'night_programme'];
// Where a field's message goes when the service names a field the form shows in another place.
const ERROR_SLOT = { date: 'start', time: 'start', bit_rate: 'bitrate', saveLocation: 'save_location' };
const INPUT_OF = {
    name: 'f-name', start: 'f-date', duration: 'f-duration', pre_roll: 'f-pre-roll', post_roll: 'f-post-roll',
    device: 'f-device', bitrate: 'f-bitrate', mode: 'f-mode', save_location: 'f-save-location',
    template: 'f-template', keep: 'f-keep', days: 'f-day-0',
};

export class ReservationForm {
    constructor(dialog, { devices, onSaved, onDeleted, confirm }) {
        this.dialog = dialog;
        this.form = $('#reservation-form', dialog);
        this.devices = devices;
        this.onSaved = onSaved;
        this.onDeleted = onDeleted;
        this.confirm = confirm;
        this.editing = null;    // the reservation as loaded, or null for a new one
        this.saving = false;

        const toggles = $('#f-days', dialog);
        DAY_SHORT.forEach((short, i) => toggles.append(el('label', { class: 'day-toggle' },
            el('input', { type: 'checkbox', id: `f-day-${i}`, value: i, 'aria-label': DAY_NAMES[i] }),
            el('span', { 'aria-hidden': 'true' }, short))));
        const bitrate = $('#f-bitrate', dialog);
        for (const rate of BIT_RATES) bitrate.append(el('option', { value: rate }, `${rate} kbit/s`));

        for (const button of dialog.querySelectorAll('[data-days]')) {
            button.addEventListener('click', () => {
                const preset = button.dataset.days;
                this.#days().forEach((box, i) => {
                    box.checked = preset === 'every' || (preset === 'weekdays' && i >= 1 && i <= 5);
                });
                this.#changed();
            });
        }
        this.form.addEventListener('input', () => this.#changed());
        this.form.addEventListener('change', () => this.#changed());
        this.form.addEventListener('submit', (event) => { event.preventDefault(); this.#save(); });
        $('#reservation-cancel', dialog).addEventListener('click', () => this.close());
        $('#reservation-delete', dialog).addEventListener('click', () => this.#delete());
        dialog.addEventListener('cancel', () => this.#forgetDraft());

        const draft = this.#loadDraft();
        if (draft) queueMicrotask(() => this.#open(draft.reservation, draft.values));
    }

    setDevices(list) {
        const select = $('#f-device', this.dialog);
        const chosen = select.value;
        const options = list.map((device) => el('option', { value: deviceId(device) }, deviceLabel(device)));
        if (!list.some(isDefaultDevice)) options.unshift(el('option', { value: DEFAULT_DEVICE }, 'Default device'));
        select.replaceChildren(...options);
        if (chosen) this.#selectValue(select, chosen, `Unknown device ${chosen}`);
    }

    // A new reservation; from a drag on the week it is a one-shot at that time.
    openNew({ start, duration }) {
        const at = start || nextHour();
        this.#open(null, {
            name: '', days: [false, false, false, false, false, false, false], start: localIso(at),
            duration: duration || 3600, pre_roll: 0, post_roll: 0, device: DEFAULT_DEVICE, bitrate: 128, mode: 0,
            save_location: '', template: '%file%_yyyymmdd', keep: 0, enabled: true, night_programme: true,
        });
    }

    openEdit(reservation) { this.#open(reservation, reservation); }

    close() {
        this.#forgetDraft();
        if (this.dialog.open) this.dialog.close();
    }

    #open(reservation, values) {
        this.editing = reservation;
        this.setDevices(this.devices());
        this.#fill(values);
        this.#clearErrors();
        $('#reservation-title', this.dialog).textContent = reservation ? `Edit “${reservation.name}”` : 'New reservation';
        $('#reservation-delete', this.dialog).hidden = !reservation;
        if (!this.dialog.open) this.dialog.showModal();
        $('#f-name', this.dialog).focus();
        this.#changed();
    }

    #days() { return [...this.dialog.querySelectorAll('#f-days input')]; }

    #fill(values) {
        const start = parseInstant(values.start) || nextHour();
        $('#f-name', this.dialog).value = values.name ?? '';
        this.#days().forEach((box, i) => { box.checked = Boolean((values.days || [])[i]); });
        $('#f-date', this.dialog).value = localDate(start);
        $('#f-time', this.dialog).value = localIso(start).slice(11, 19);
        $('#f-duration', this.dialog).value = typeof values.duration === 'number' ? durationInput(values.duration) : (values.duration ?? '');
        $('#f-pre-roll', this.dialog).value = values.pre_roll ?? 0;
        $('#f-post-roll', this.dialog).value = values.post_roll ?? 0;
        this.#selectValue($('#f-device', this.dialog), values.device || DEFAULT_DEVICE, `Unknown device ${values.device}`);
        this.#selectValue($('#f-bitrate', this.dialog), String(values.bitrate ?? 128), `${values.bitrate} kbit/s (not a legal rate)`);
        this.#selectValue($('#f-mode', this.dialog), String(values.mode ?? 0), `Mode ${values.mode}`);
        $('#f-save-location', this.dialog).value = values.save_location ?? '';
        $('#f-template', this.dialog).value = values.template ?? '%file%_yyyymmdd';
        $('#f-keep', this.dialog).value = values.keep ?? 0;
        $('#f-enabled', this.dialog).checked = values.enabled !== false;
        $('#f-night', this.dialog).checked = values.night_programme !== false;
    }

    // A value the list does not offer (a device that is gone) stays visible as itself.
    #selectValue(select, value, label) {
        if (![...select.options].some((o) => o.value === value)) select.append(el('option', { value }, label));
        select.value = value;
    }

    // The body the API takes; `duration` is null when the text is no duration at all.
    #values() {
        const time = $('#f-time', this.dialog).value;
        const number = (id) => {
            const text = $(id, this.dialog).value.trim();
            return text === '' ? 0 : Number(text);
        };
        return {
            name: $('#f-name', this.dialog).value.trim(),
            start: `${$('#f-date', this.dialog).value}T${time.length === 5 ? `${time}:00` : time}`,
            duration: parseDuration($('#f-duration', this.dialog).value),
            days: this.#days().map((box) => box.checked),
            enabled: $('#f-enabled', this.dialog).checked,
            night_programme: $('#f-night', this.dialog).checked,
            bitrate: Number($('#f-bitrate', this.dialog).value),
            mode: Number($('#f-mode', this.dialog).value),
            device: $('#f-device', this.dialog).value,
            save_location: $('#f-save-location', this.dialog).value.trim(),
            template: $('#f-template', this.dialog).value,
            pre_roll: number('#f-pre-roll'),
            post_roll: number('#f-post-roll'),
            keep: number('#f-keep'),
        };
    }

    #changed() {
        const values = this.#values();
        this.#saveDraft({ ...values, duration: $('#f-duration', this.dialog).value });
        const days = values.days;
        $('#f-date-label', this.dialog).textContent = days.some(Boolean) ? 'From' : 'Date';
        const night = values.night_programme && Number(values.start.slice(11, 13)) < 5;
        $('#days-hint', this.dialog).textContent = days.some(Boolean)
            ? `Every ${DAY_NAMES.filter((_, i) => days[i]).join(', ')}${night ? ' night (on the air early the next morning)' : ''}, ` +
              `from ${$('#f-date', this.dialog).value || 'the date'} on.`
            : 'No day chosen: recorded once, on the date.';
        const next = nextStart(values);
        const preview = $('#preview', this.dialog);
        if (!next) { preview.textContent = 'No next recording: the date is in the past.'; return; }
        const name = fileName({ template: values.template, name: values.name || 'name', nightProgramme: values.night_programme, at: next });
        const place = values.save_location || (this.editing && this.editing.save_location) || '(the recordings folder)';
        preview.replaceChildren('Next file: ', el('output', { for: 'f-template f-name f-night' }, filePath(place, name)),
            ` (${dateTime(next)})`);
    }

    #clearErrors() {
        for (const slot of this.dialog.querySelectorAll('.field-error')) slot.textContent = '';
        for (const input of this.dialog.querySelectorAll('[aria-invalid]')) input.removeAttribute('aria-invalid');
        $('#reservation-error', this.dialog).textContent = '';
    }

    #fieldError(field, message) {
        field = ERROR_SLOT[field] || field;
        const slot = FIELDS.includes(field) ? $(`#error-${field}`, this.dialog) : null;
        if (!slot) {
            $('#reservation-error', this.dialog).textContent = message;
            return;
        }
        slot.textContent = message;
        $('#reservation-error', this.dialog).textContent = `Please correct the ${field.replace('_', ' ')}: ${message}`;
        const input = document.getElementById(INPUT_OF[field] || '');
        if (input) { input.setAttribute('aria-invalid', 'true'); input.focus(); }
    }

    async #save() {
        if (this.saving) return;
        this.#clearErrors();
        const values = this.#values();
        if (values.duration === null) {
            this.#fieldError('duration', 'Write a duration like 1h30m, 45m or 1:30.');
            return;
        }
        const body = this.editing ? { ...this.editing, ...values } : { ...values, condition: 0 };
        delete body.id;
        delete body.overlaps;
        // Left out, the service puts it in the first recordings root.
        if (!body.save_location) delete body.save_location;
        this.saving = true;
        $('#reservation-save', this.dialog).disabled = true;
        try {
            const answer = this.editing
                ? await api.replaceReservation(this.editing.id, body)
                : await api.createReservation(body);
            const saved = answer && answer.reservation ? answer.reservation : answer;
            const overlaps = (answer && (answer.overlaps || (saved && saved.overlaps))) || [];
            this.close();
            this.onSaved({ ...body, ...saved }, !this.editing, overlaps);
        } catch (error) {
            if (error instanceof ApiError && error.status !== 401) this.#fieldError(error.field, error.message);
            else if (error instanceof UnreachableError)
                $('#reservation-error', this.dialog).textContent =
                    'The scheduler cannot be reached, so nothing was saved yet. Your entries are kept here: save again once it is back.';
            else $('#reservation-error', this.dialog).textContent = error.message;
        } finally {
            this.saving = false;
            $('#reservation-save', this.dialog).disabled = false;
        }
    }

    async #delete() {
        const reservation = this.editing;
        if (!reservation) return;
        if (!(await this.confirm(`Delete the reservation “${reservation.name}”? Its recordings stay.`))) return;
        try {
            await api.deleteReservation(reservation.id);
            this.close();
            this.onDeleted(reservation.id, reservation.name);
        } catch (error) {
            $('#reservation-error', this.dialog).textContent = error.message;
        }
    }

    #saveDraft(values) {
        if (!this.dialog.open) return;
        sessionStorage.setItem(DRAFT_KEY, JSON.stringify({ reservation: this.editing, values }));
    }

    #loadDraft() {
        try { return JSON.parse(sessionStorage.getItem(DRAFT_KEY) || 'null'); } catch { return null; }
    }

    #forgetDraft() { sessionStorage.removeItem(DRAFT_KEY); }
}

function nextHour() {
    const now = new Date();
    return new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1);
}

// The start of the next recording the values describe, or null.
function nextStart(values) {
    const now = new Date();
    const reservation = { ...values, duration: values.duration || 0 };
    const found = reservationOccurrences(reservation, now, addDays(now, 8));
    if (found.length) return found[0].start;
    const start = parseInstant(values.start);
    if (start && !values.days.some(Boolean)) return start >= now ? start : null;
    return start && start > now ? reservationOccurrences(reservation, start, addDays(start, 8))[0]?.start ?? null : null;
}
