// The store's name as the sign-in, reset and shell screens show it: empty until the shop has
// entered one on the store page.
import type { StoreSettings } from './store_settings';

export function storeNameOf(store: StoreSettings | null): string {
  return store?.storeName ?? '';
}
