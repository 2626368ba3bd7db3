// The cash book screen ("/app/cash"): for a shop without shifts, the money in the drawer and in
// each online account from their opening balances on. Before the drawer's opening it shows the
// start form; while the store uses shifts only why the book is not kept.
import { useMemo, useState } from 'react';

import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError, LoadFailed, LoadingLine } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { periodRange } from '../periods/period';
import type { PeriodChoice } from '../periods/PeriodPicker';
import { CashBookAccounts } from './CashBookAccounts';
import { CashBookDayTable } from './CashBookDayTable';
import { CashBookEntryList } from './CashBookEntryList';
import { CashBookFigures } from './CashBookFigures';
import { CashBookPeriod } from './CashBookPeriod';
import { CashBookStart } from './CashBookStart';
import { CashEntryDialog } from './CashEntryDialog';
import type { EntryRequest } from './entry_modes';
import { useCashBook } from './use_cash_book';

export function CashBookPage() {
  const t = useLookup();
  const [choice, setChoice] = useState<PeriodChoice>({ kind: 'week', custom: { from: '', to: '' } });
  const [accountId, setAccountId] = useState('');
  const [request, setRequest] = useState<EntryRequest | null>(null);
  const period = useMemo(() => periodRange(choice.kind, undefined, choice.custom), [choice]);
  const book = useCashBook(period, accountId === '' ? undefined : accountId);
  const summary = book.summary ?? undefined;
  const started = summary?.accounts.filter((a) => a.startedAt !== null) ?? [];
  const keeping = summary !== undefined && !summary.useShifts && summary.startedAt !== null;
  const drawer = started.find((a) => a.group === 'cash');

  const body = () => {
    if (book.summary === null) {
      return book.loadError !== null ? (
        <LoadFailed text={book.loadError} onRetry={book.retry} />
      ) : (
        <LoadingLine />
      );
    }
    const s = book.summary;
    const days = book.shown?.days ?? [];
    const entries = book.shown?.entries ?? [];
    if (s.useShifts) return <p className="max-w-2xl text-muted">{t('cashBook.shiftsInUse')}</p>;
    if (s.startedAt === null) return <CashBookStart accounts={s.accounts} />;
    return (
      <>
        {book.loadError !== null ? <FormError text={book.loadError} /> : null}
        <CashBookFigures summary={s} />
        <CashBookAccounts accounts={s.accounts} onEnter={setRequest} />
        <CashBookPeriod choice={choice} onChoice={setChoice} period={period} accounts={started} accountId={accountId} onAccount={setAccountId} />
        <CashBookDayTable days={days} loading={book.loading} />
        <CashBookEntryList entries={accountId === '' ? entries : entries.filter((e) => e.accountId === accountId)} />
      </>
    );
  };

  return (
    <div className="flex flex-col gap-5 p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading title={t('cashBook.title')} subtitle={t('cashBook.subtitle')} />
        {keeping ? (
          <div className="flex flex-wrap items-center gap-2">
            <Button variant="secondary" onClick={() => setRequest({ mode: 'owner_in' })}>
              {t('cashBook.actions.putIn')}
            </Button>
            <Button variant="secondary" onClick={() => setRequest({ mode: 'owner_out' })}>
              {t('cashBook.actions.takeOut')}
            </Button>
            <span title={started.length < 2 ? t('cashBook.actions.moveNeedsTwo') : undefined}>
              <Button variant="secondary" disabled={started.length < 2} onClick={() => setRequest({ mode: 'move' })}>
                {t('cashBook.actions.move')}
              </Button>
            </span>
            <Button onClick={() => setRequest({ mode: 'check', accountId: drawer?.accountId })}>{t('cashBook.actions.count')}</Button>
          </div>
        ) : null}
      </div>
      {body()}
      <CashEntryDialog request={request} accounts={summary?.accounts ?? []} onClose={() => setRequest(null)} />
    </div>
  );
}
