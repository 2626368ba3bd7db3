// "Set up a store here": gives this PC's database its store id. The next boot then opens the
// store, makes its rows and starts the setup wizard.
import { createNativeDriver, createQueryBuilder, queryStep, runPlan, uuidV7 } from '../data';
import { appMeta } from '../data/schema';
import { clockNow } from '../kit/clock/clock_now';

export async function setUpStoreHere(): Promise<void> {
  const driver = createNativeDriver();
  const db = createQueryBuilder(driver);
  // The key is written once; a second press (or another window) leaves the first id in place.
  await runPlan(driver, [queryStep(db.insert(appMeta).values({ key: 'store_id', value: uuidV7(clockNow()) }).onConflictDoNothing())]);
}
