// How long a test waits for something the real program has to answer.

/**
 * A loaded machine (the
 * whole suite at once, CI) can take seconds over what is a few milliseconds alone; waiting longer
 * only costs time when the test is failing anyway.
 */
export const HOST_WAIT = { timeout: 10_000, interval: 50 } as const;
