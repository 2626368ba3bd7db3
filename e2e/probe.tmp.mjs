import { launchBrowser } from './browser.mjs';
import { startLanHosts } from './support/lan_hosts.mjs';
import { openApp } from './support/store.mjs';
const withCashier = process.argv[2] === 'c';
const browser = await launchBrowser();
const shop = await startLanHosts({ counters: ['Till 1'], throughProxy: true, browser, store: withCashier ? { cashiers: [{ name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' }] } : {} });
try {
  await shop.main.setUp.page.close();
  const page = await openApp(browser, shop.counters[0].host);
  await shop.main.host.stop();
  for (;;) { const s = await shop.counters[0].host.invoke('lan_status'); if (!s.connected) break; await new Promise((r) => setTimeout(r, 200)); }
  await page.reload();
  await new Promise((r) => setTimeout(r, 5000));
  console.log(withCashier, 'url', page.url(), (await page.locator('body').innerText()).slice(0, 80).replace(/\n/g, ' '));
} finally { await browser.close(); await shop.close(); }
