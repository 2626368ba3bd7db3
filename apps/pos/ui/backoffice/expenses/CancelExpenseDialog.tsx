// Cancelling an expense with a reason: it stays on record and counts in no total. A refusal
// (a blank reason, another PC that cancelled first) shows in the dialog.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { requireSignedIn } from '../../kit/forms/signed_in';
import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import type { ExpenseRow } from './expense_reads';
import { cancelExpense } from './expense_writes';

export function CancelExpenseDialog({ row, onClose }: { row: ExpenseRow | null; onClose(): void }) {
  const t = useLookup();
  const [reason, setReason] = useState('');

  useEffect(() => setReason(''), [row]);

  const confirm = async () => {
    if (row === null) return;
    const { ctx, user } = requireSignedIn();
    await cancelExpense(ctx, user, row.id, { reason });
    toast.success(t('expenses.cancel.done'));
  };

  return (
    <ConfirmDialog
      open={row !== null}
      title={t('expenses.cancel.title')}
      description={row === null ? undefined : t('expenses.cancel.body', { category: row.categoryName, amount: formatRupees(row.amount) })}
      confirmLabel={t('expenses.cancel.confirm')}
      variant="danger"
      onConfirm={confirm}
      onOpenChange={(next) => !next && onClose()}
    >
      <Field id="cancel-expense-reason" label={t('expenses.cancel.reason')}>
        <TextInput id="cancel-expense-reason" maxLength={200} value={reason} onChange={(e) => setReason(e.target.value)} />
      </Field>
    </ConfirmDialog>
  );
}
