// Waiting on a condition, never on a fixed sleep: the check runs again at
// short intervals until it gives a value or the deadline passes.

export async function waitFor(check, { timeout = 10000, interval = 50, what = 'a condition' } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
        try {
            const value = await check();
            if (value) return value;
        } catch (error) { last = error; }
        if (Date.now() > deadline)
            throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
        await new Promise((resolve) => setTimeout(resolve, interval));
    }
}
