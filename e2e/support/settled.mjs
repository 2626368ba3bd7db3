// Reads of a page that may still be settling. A one-shot read (a count, a text, a field's value)
// right after waiting for some other element, or after a click that changes a tab or a filter,
// can land between two renders: on a loaded machine it then sees the page before it caught up.
// These wait for the settled page instead, as Playwright's own waits do.
import assert from 'node:assert/strict';

/** Playwright's own default for a wait. */
const SETTLE_TIMEOUT_MS = 30_000;
const POLL_MS = 100;

/**
 * Runs `check` (which reads the page and asserts) until it passes and answers what it answered;
 * after `timeout` ms it throws the last failure, which names the last value seen.
 */
export async function eventually(check, { timeout = SETTLE_TIMEOUT_MS } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() >= end) throw error;
    }
    await new Promise((done) => setTimeout(done, POLL_MS));
  }
}

/** Waits until `locator` matches exactly `count` elements; `message` names them in a failure. */
export async function waitForCount(locator, count, message = String(locator)) {
  await eventually(async () => assert.equal(await locator.count(), count, message));
}
