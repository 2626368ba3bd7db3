// The shop's name and drug sale licence number. The store row has no columns for them, so they
// are kept in app_meta under `store_name` and `drug_license_no`; this is the one reader of
// those keys (the settings pages read them here, and so does anything that advertises the
// shop). A store restored from the cloud has neither until they are entered again.
import { sqlStep, type DomainContext, type PlanStep } from '../../data';

export const STORE_NAME_KEY = 'store_name';
export const DRUG_LICENSE_NO_KEY = 'drug_license_no';

export interface StoreIdentity {
  storeName: string;
  drugLicenseNo: string;
}

export async function readStoreIdentity(ctx: DomainContext): Promise<StoreIdentity> {
  const { rows } = await ctx.driver.query(
    'SELECT key, value FROM app_meta WHERE key IN (?, ?)',
    [STORE_NAME_KEY, DRUG_LICENSE_NO_KEY],
    'all',
  );
  const values = new Map((rows as unknown[][]).map(([key, value]) => [String(key), typeof value === 'string' ? value : '']));
  return { storeName: values.get(STORE_NAME_KEY) ?? '', drugLicenseNo: values.get(DRUG_LICENSE_NO_KEY) ?? '' };
}

/** The steps that store both values, for a plan that also updates the store row. */
export function storeIdentitySteps(identity: StoreIdentity): PlanStep[] {
  const upsert = 'INSERT INTO app_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value';
  return [
    sqlStep(upsert, [STORE_NAME_KEY, identity.storeName]),
    sqlStep(upsert, [DRUG_LICENSE_NO_KEY, identity.drugLicenseNo]),
  ];
}
