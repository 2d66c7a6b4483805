// A confirmation in a modal dialog of the page's own (focus stays inside it;
// Escape or "Keep" cancels).

import { $ } from './dom.js';

export function confirmAction(text, action = 'Delete') {
    const dialog = $('#confirm-dialog');
    $('#confirm-text').textContent = text;
    $('#confirm-yes').textContent = action;
    dialog.returnValue = '';
    return new Promise((resolve) => {
        dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
        dialog.showModal();
        $('#confirm-no').focus();
    });
}
