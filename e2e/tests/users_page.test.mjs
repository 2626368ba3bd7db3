// The owner's changes on the users page: a new discount limit asks the owner PIN (a cancelled
// approval changes nothing), a rename does not, the live-sales switch and deactivation save
// at once, and a change that fails shows its text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Ahmed', username: 'bilal', password: 'cashier-pass-1', pin: '2468', maxDiscountBps: 500 };

let host;
let browser;
let store;
let page;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  store = await setUpStore(host, browser, { cashiers: [CASHIER] });
  page = store.page;
  await signInWithPin(page, store.owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'));
  await page.getByRole('link', { name: 'Settings' }).click();
  await page.getByRole('link', { name: 'Users' }).click();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

const row = () => page.locator('[data-testid="user-row"][data-username="bilal"]');
const bilalColumn = async (column) => (await queryRows(host, `SELECT ${column} FROM users WHERE username = 'bilal'`))[0][0];

async function openEdit() {
  await row().getByRole('button', { name: 'Edit' }).click();
  return page.getByRole('dialog', { name: /^Edit / });
}

test('a rename saves without approval; a new limit waits for the owner PIN', async () => {
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });

  let edit = await openEdit();
  await edit.getByLabel('Full name').fill('Bilal A. Khan');
  await edit.getByRole('button', { name: 'Save' }).click();
  await edit.waitFor({ state: 'hidden' });
  await row().getByText('Bilal A. Khan').waitFor();
  assert.equal(await approval.count(), 0);

  edit = await openEdit();
  await eventually(async () => assert.equal(await edit.getByLabel('Maximum discount %').inputValue(), '5'));
  await edit.getByLabel('Maximum discount %').fill('12.25');
  await edit.getByRole('button', { name: 'Save' }).click();
  await approval.getByText("changing a cashier's discount limit").waitFor();
  await approval.getByRole('button', { name: 'Cancel' }).click();
  await approval.waitFor({ state: 'hidden' });
  assert.ok(await edit.isVisible());
  assert.equal(await bilalColumn('max_discount_bps'), 500);

  await edit.getByRole('button', { name: 'Save' }).click();
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(store.owner.pin);
  await edit.waitFor({ state: 'hidden' });
  await row().getByText('Discount up to 12.25%').waitFor();
  assert.equal(await bilalColumn('max_discount_bps'), 1225);

  const bilal = store.cashiers[0].id;
  assert.deepEqual((await auditRows(host, 'auth.owner_approval')).map((r) => r.details), [
    { approvedAction: 'users.discount_limit_changed', userId: bilal, from: 500, to: 1225 },
  ]);
  assert.deepEqual((await auditRows(host, 'users.updated')).map((r) => r.details.to), [
    { name: 'Bilal A. Khan', maxDiscountBps: 500 },
    { name: 'Bilal A. Khan', maxDiscountBps: 1225 },
  ]);
});

test('a limit outside 0–100 % stays on its field and asks nothing', async () => {
  const edit = await openEdit();
  for (const [typed, message] of [
    ['', 'Enter a number'],
    ['100.5', 'The limit cannot be above 100%'],
  ]) {
    await edit.getByLabel('Maximum discount %').fill(typed);
    await edit.getByRole('button', { name: 'Save' }).click();
    await edit.getByText(message).waitFor();
  }
  assert.equal(await page.getByRole('dialog', { name: 'Owner approval needed' }).count(), 0);
  await edit.getByRole('button', { name: 'Cancel' }).click();
  await edit.waitFor({ state: 'hidden' });
});

test('the owner always sees live sales; a cashier is allowed and then deactivated', async () => {
  const owner = page.locator('[data-testid="user-row"][data-username="amna"]');
  const ownerSwitch = owner.getByRole('switch', { name: 'Can open the live sales screen' });
  await eventually(async () => {
    assert.equal(await ownerSwitch.getAttribute('aria-checked'), 'true');
    assert.ok(await ownerSwitch.isDisabled());
  });

  // The owner approved with his own PIN a moment ago, so his grace covers this approval.
  const live = row().getByRole('switch', { name: 'Can open the live sales screen' });
  await live.click();
  await page.waitForFunction(() =>
    document.querySelector('[data-username="bilal"] [role="switch"]')?.getAttribute('aria-checked') === 'true',
  );
  const bilal = store.cashiers[0].id;
  assert.deepEqual(await queryRows(host, "SELECT value FROM app_meta WHERE key = 'live_sales_viewers'"), [[JSON.stringify([bilal])]]);

  await row().getByRole('button', { name: 'Deactivate' }).click();
  await row().getByText('Inactive').waitFor();
  await row().getByRole('button', { name: 'Activate' }).waitFor();
  assert.equal(await bilalColumn('is_active'), 0);
});

test('an activation that fails shows its text', async () => {
  // The account is removed behind the page's back, so the change finds no user.
  await runSteps(host, [{ sql: "UPDATE users SET deleted_at = 1 WHERE username = 'bilal'", expectChanges: 1 }]);
  await row().getByRole('button', { name: 'Activate' }).click();
  await page.getByText('User not found').waitFor();
  assert.equal((await auditRows(host, 'users.activated')).length, 0);
});
