// A tone the scheduler can record: a null sink of the test's own on the
// private PulseAudio server (scripts/with-sound-server.sh) with a sine
// playing into it; its monitor is the capture device. Other tests on the
// same server never hear it.

import { execFileSync } from 'node:child_process';

function pactl(...args) { return execFileSync('pactl', args, { encoding: 'utf8' }).trim(); }

export class Tone {
    constructor(label, frequency = 440) {
        if (!process.env.PULSE_SERVER)
            throw new Error('no PULSE_SERVER: run the browser tests under scripts/with-sound-server.sh');
        this.sink = `velmora_web_${label}_${process.pid}`;
        this.modules = [];
        this.modules.push(pactl('load-module', 'module-null-sink', `sink_name=${this.sink}`,
            `sink_properties=device.description=${this.sink}`));
        this.modules.push(pactl('load-module', 'module-sine', `sink=${this.sink}`, `frequency=${frequency}`));
    }

    get source() { return `${this.sink}.monitor`; }

    close() {
        for (const module of this.modules.reverse()) {
            try { pactl('unload-module', module); } catch { /* the server is already gone */ }
        }
        this.modules = [];
    }
}
