// The form that starts the cash book: the cash counted in the drawer (required, 0 allowed) and
// the balance of each other account copied from its app or statement (left empty to add later).
import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import type { CashBookAccount } from './cash_book_reads';
import { setCashOpening } from './cash_book_writes';
import { readWholeRupees } from './whole_rupee_field';

export function CashBookStart({ accounts }: { accounts: readonly CashBookAccount[] }) {
  const t = useLookup();
  const [texts, setTexts] = useState<Record<string, string>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const found: Record<string, string> = {};
    const balances: { accountId: string; counted: number }[] = [];
    for (const account of accounts) {
      const typed = readWholeRupees(texts[account.accountId] ?? '', true);
      if (typed.ok) balances.push({ accountId: account.accountId, counted: typed.paisa });
      else if (!typed.blank) found[account.accountId] = t('cashBook.dialog.wholeRupees');
      else if (account.group === 'cash') found[account.accountId] = t('cashBook.start.cashRequired');
    }
    setErrors(found);
    setFormError(null);
    if (Object.keys(found).length > 0) return;
    setSaving(true);
    try {
      const { ctx, user } = requireSignedIn();
      await setCashOpening(ctx, user, { balances });
      toast.success(t('cashBook.start.started'));
    } catch (error) {
      setFormError(placeFailure(error, [], t).formError);
    } finally {
      setSaving(false);
    }
  };

  const labelOf = (a: CashBookAccount) => t(a.group === 'cash' ? 'cashBook.start.cashLabel' : 'cashBook.start.balanceLabel', { account: a.name });
  const hintOf = (a: CashBookAccount) =>
    a.group === 'online' ? t('cashBook.start.onlineHint') : a.group === 'card' ? t('cashBook.start.cardHint') : undefined;

  return (
    <Card className="max-w-xl">
      <CardHeader>
        <CardTitle>{t('cashBook.start.title')}</CardTitle>
        <CardDescription>{t('cashBook.start.text')}</CardDescription>
      </CardHeader>
      <CardContent>
        <form onSubmit={submit} noValidate className="flex flex-col gap-4">
          {accounts.map((a) => (
            <Field key={a.accountId} id={`start-${a.accountId}`} label={labelOf(a)} hint={hintOf(a)} error={errors[a.accountId]}>
              <TextInput
                id={`start-${a.accountId}`}
                inputMode="numeric"
                maxLength={12}
                value={texts[a.accountId] ?? ''}
                disabled={saving}
                onChange={(e) => setTexts((all) => ({ ...all, [a.accountId]: e.target.value }))}
              />
            </Field>
          ))}
          <FormError text={formError} />
          <div>
            <Button type="submit" loading={saving}>
              {t('cashBook.start.submit')}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
