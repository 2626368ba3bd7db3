// The add-expense dialog. What was typed is checked on the screen first, each problem at its
// field, then recorded; the service's field refusals show at their fields too, anything else
// under the form.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { validateInput } from '../../data';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { parseRupees } from '../../kit/format';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { activePaymentAccounts, type PaymentAccount } from '../payment-accounts/payment_accounts';
import { localDateText, parseLocalDate } from '../periods/period';
import { CategoryField } from './CategoryField';
import { ExpenseDetailFields, type ExpenseDetails } from './ExpenseDetailFields';
import { expenseInput, localNoon, type ExpenseInput } from './expense_input';
import { recordExpense } from './expense_writes';
import { useExpenseCategories } from './use_expense_categories';

const FIELDS = ['expenseDate', 'categoryId', 'amount', 'paymentAccountId', 'referenceNo', 'note'];

function noonOf(dateText: string): number {
  const midnight = parseLocalDate(dateText);
  if (midnight === null) return Number.NaN;
  const d = new Date(midnight);
  return localNoon(d.getFullYear(), d.getMonth() + 1, d.getDate());
}

export function AddExpenseDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useLookup();
  const { categories, setCategories, loadError } = useExpenseCategories(open);
  const [accounts, setAccounts] = useState<PaymentAccount[]>([]);
  const [categoryId, setCategoryId] = useState('');
  const [details, setDetails] = useState<ExpenseDetails>({ date: '', amount: '', accountId: '', referenceNo: '', note: '' });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open) return;
    setErrors({});
    setFormError(null);
    setCategoryId('');
    const today = localDateText(requireDomainContext().clock.now());
    setDetails({ date: today, amount: '', accountId: '', referenceNo: '', note: '' });
    void activePaymentAccounts(requireDomainContext()).then((list) => {
      setAccounts(list);
      setDetails((d) => ({ ...d, accountId: d.accountId === '' ? (list[0]?.id ?? '') : d.accountId }));
    });
  }, [open]);
  // The first category is chosen once the list is in.
  useEffect(() => {
    if (categories !== null && categoryId === '' && categories.length > 0) setCategoryId(categories[0].id);
  }, [categories, categoryId]);

  const account = accounts.find((a) => a.id === details.accountId);
  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    const input: ExpenseInput = {
      expenseDate: noonOf(details.date),
      categoryId,
      amount: parseRupees(details.amount),
      paymentAccountId: details.accountId,
      referenceNo: account?.requireReference === true ? details.referenceNo : '',
      note: details.note,
    };
    setSaving(true);
    try {
      validateInput(expenseInput, input);
      const { ctx, user } = requireSignedIn();
      await recordExpense(ctx, user, input);
      toast.success(t('expenses.form.recorded'));
      onClose();
    } catch (failure) {
      const placed = placeFailure(failure, FIELDS, t);
      setErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setSaving(false);
    }
  };

  return (
    <DialogPanel open={open} onOpenChange={(next) => !next && onClose()} title={t('expenses.add')} className="max-w-[560px]">
      <form className="flex flex-col gap-4" onSubmit={(e) => void save(e)} noValidate>
        <FormError text={loadError} />
        <ExpenseDetailFields
          value={details}
          onChange={setDetails}
          accounts={accounts}
          needsReference={account?.requireReference === true}
          errors={errors}
          categoryField={
            <CategoryField categories={categories ?? []} onCategories={setCategories} value={categoryId} onChange={setCategoryId} error={errors.categoryId} />
          }
        />
        <FormError text={formError} />
        <SaveCancelActions onCancel={onClose} saving={saving} />
      </form>
    </DialogPanel>
  );
}
