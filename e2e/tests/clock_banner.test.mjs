// The clock banner on the real program: the shop was last used two hours "later" than this
// PC's clock says, and no network time can vouch for the clock, so the banner stays up.
import { after, before, test } from 'node:test';
import { startHost, timeStandInCaFile } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { runSteps, setUpStore, signInWithPin } from '../support/store.mjs';

let host;
let browser;

// Nothing listens on port 1: every network-time probe fails at once, without leaving the PC.
const unreachable = 'https://127.0.0.1:1/';

before(async () => {
  host = await startHost({
    timeStandIn: false,
    settings: { networkTime: { sites: [unreachable, unreachable, unreachable], timeoutMs: 500, caFile: timeStandInCaFile } },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('a last use two hours ahead of the clock shows the banner over the screen', async () => {
  const { owner, page } = await setUpStore(host, browser);
  const ahead = Date.now() + 2 * 3_600_000;
  await runSteps(host, [
    {
      sql: "INSERT INTO app_meta (key, value) VALUES ('last_seen_at', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      params: [String(ahead)],
    },
  ]);
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByText(/^This computer's clock says .+, but the app was last used at .+\. Fix the date and time/).waitFor();
  await saveScreenshot(page, 'clock-banner');
});
