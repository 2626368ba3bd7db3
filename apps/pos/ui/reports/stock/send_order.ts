// Opens a WhatsApp chat with an order text; a failure to open it is shown as an error toast.
import { toast } from 'sonner';

import { errorMessage, shellCalls } from '../../data';
import { openWhatsAppChat } from '../../kit/contact/open_chat';
import type { Lookup } from '../../kit/translate/use_lookup';
import type { ReorderSupplier } from './reorder_row';

export function sendOrder(t: Lookup, text: string, supplier: ReorderSupplier | null): void {
  openWhatsAppChat(shellCalls.openUrl, text, supplier?.phone ?? null).catch((failure: unknown) => {
    toast.error(errorMessage(failure, t));
  });
}

/** The hint of a single item's order button. */
export function orderHint(t: Lookup, supplier: ReorderSupplier | null): string {
  if (supplier === null) return t('reports.reorder.hintNoSupplier');
  return supplier.phone ? t('reports.reorder.hintPhone', { name: supplier.name }) : t('reports.reorder.hintNoPhone', { name: supplier.name });
}
