// The engine's capture devices: description, the system's own name, identity.

import { el } from './dom.js';

export const deviceId = (device) => String(device.id ?? device.identity ?? device.guid ?? '');
export const isDefaultDevice = (device) => /^\{?0{8}-0{4}-0{4}-0{4}-0{12}\}?$/.test(deviceId(device)) || device.default === true;
export const deviceLabel = (device) => {
    const description = device.description || device.name || deviceId(device);
    return isDefaultDevice(device) && !/default/i.test(description) ? `${description} (default device)` : description;
};

export class DevicesView {
    constructor(rows) { this.rows = rows; }

    render(devices) {
        if (!devices.length) {
            this.rows.replaceChildren(el('tr', {}, el('td', { colspan: 3 }, 'The engine lists no capture device.')));
            return;
        }
        this.rows.replaceChildren(...devices.map((device) => el('tr', {},
            el('th', { scope: 'row' }, deviceLabel(device)),
            el('td', {}, device.system_name || '—'),
            el('td', {}, el('code', {}, deviceId(device))))));
    }
}
