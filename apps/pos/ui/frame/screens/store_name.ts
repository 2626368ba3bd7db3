// The store's name as the sign-in and reset screens show it. The settings row's type does not
// carry a name column yet, so it is read loosely: empty until the row has one.
import type { StoreSettings } from '../boot/store_settings';

export function storeNameOf(store: StoreSettings | null): string {
  const name = (store as { name?: unknown } | null)?.name;
  return typeof name === 'string' ? name : '';
}
