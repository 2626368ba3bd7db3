// The cash book's entry dialog: an opening balance, a count or check, money put in or taken out,
// or a move between two accounts. Its title and text follow the mode and the account chosen.
import { useState } from 'react';

import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel } from '../../kit/ui/Dialog';
import type { CashBookAccount } from './cash_book_reads';
import { CashEntryForm } from './CashEntryForm';
import { textsOf, type EntryRequest } from './entry_modes';

export interface CashEntryDialogProps {
  /** What to enter; the dialog is open while there is a request. */
  request: EntryRequest | null;
  /** The accounts of the summary, with their balances. */
  accounts: readonly CashBookAccount[];
  onClose(): void;
}

export function CashEntryDialog({ request, accounts, onClose }: CashEntryDialogProps) {
  const t = useLookup();
  const [busy, setBusy] = useState(false);
  const account = accounts.find((a) => a.accountId === request?.accountId);
  const texts = request === null ? '' : `cashBook.dialog.modes.${textsOf(request.mode, account)}`;
  const args = { account: account?.name ?? '', amount: formatRupees(account?.balance ?? 0) };
  return (
    <DialogPanel
      open={request !== null}
      onOpenChange={(open) => !open && !busy && onClose()}
      title={request === null ? '' : t(`${texts}.title`, args)}
      description={request === null ? undefined : t(`${texts}.text`, args)}
    >
      {request !== null ? (
        <CashEntryForm key={`${request.mode}:${request.accountId ?? ''}`} request={request} accounts={accounts} texts={texts} onBusy={setBusy} onDone={onClose} />
      ) : null}
    </DialogPanel>
  );
}
