// What to call a recording: its own name, its reservation's, or its file's.

export function recordingName(recording, reservations) {
    if (recording.name) return recording.name;
    const reservation = reservations.find((r) => String(r.id) === String(recording.reservation ?? ''));
    if (reservation) return reservation.name;
    const file = String(recording.file || '');
    if (file) return file.slice(file.lastIndexOf('/') + 1).replace(/\.mp3$/, '');
    return `Recording ${recording.id}`;
}
