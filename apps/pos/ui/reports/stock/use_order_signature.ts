// Who signs the reorder list's WhatsApp orders: the signed-in user and the store's name and address.
import { useAppStore } from '../../kit/store/app_store';
import type { OrderSignature } from './reorder_messages';

export function useOrderSignature(): OrderSignature {
  const owner = useAppStore((s) => s.session?.name ?? '');
  const store = useAppStore((s) => s.store?.storeName ?? '');
  const address = useAppStore((s) => s.store?.address ?? '');
  return { owner, store, address };
}
