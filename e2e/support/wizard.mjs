// The wizard's first two steps as a person takes them on a new PC: "Set up a store here", the
// owner's form, then the recovery code confirmed by its last group. Leaves the page on the
// store step, with the owner signed in.
import { DEFAULT_OWNER } from './store.mjs';

const atPath = (page, path) => page.waitForURL((url) => url.pathname === path, { timeout: 20_000 });

export async function startWizard(page, owner = DEFAULT_OWNER) {
  await page.getByRole('button', { name: 'Set up a store here' }).click();
  await atPath(page, '/setup/owner');
  await page.locator('#owner-name').fill(owner.name);
  await page.locator('#owner-username').fill(owner.username);
  await page.locator('#owner-password').fill(owner.password);
  await page.locator('#owner-confirm-password').fill(owner.password);
  await page.locator('#owner-pin').fill(owner.pin);
  await page.locator('#owner-confirm-pin').fill(owner.pin);
  await page.getByRole('button', { name: 'Create owner' }).click();
  await atPath(page, '/setup/recovery');
  const boxes = page.getByTestId('recovery-code').locator('span');
  await boxes.first().waitFor();
  const code = (await boxes.allTextContents()).join('');
  await page.getByRole('checkbox').click();
  await page.locator('#recovery-ending').fill(code.slice(-4));
  await page.getByRole('button', { name: 'Continue' }).click();
  await atPath(page, '/setup/store');
}
