// What the page tells the user: short news in the polite live region, errors
// in an alert that a screen reader reads at once.

import { $ } from './dom.js';
import { ApiError } from './api.js';

let clearTimer = null;

export function announce(text) {
    const region = $('#status');
    region.classList.remove('error');
    region.removeAttribute('role');
    region.setAttribute('role', 'status');
    region.textContent = text;
    clearTimeout(clearTimer);
    clearTimer = setTimeout(() => { region.textContent = ''; }, 8000);
}

export function showError(error) {
    if (error instanceof ApiError && error.status === 401) return;   // the token dialog asks
    const region = $('#status');
    clearTimeout(clearTimer);
    region.classList.add('error');
    region.setAttribute('role', 'alert');
    region.textContent = error instanceof Error ? error.message : String(error);
}
