// The "Accounts" list of a started cash book: each shown account with its group, its last check
// and balance, or the way to bring it into the book.
import { formatDate } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card } from '../../kit/ui/Card';
import type { CashBookAccount } from './cash_book_reads';
import { DifferenceBadge } from './DifferenceBadge';
import type { EntryRequest } from './entry_modes';

export function CashBookAccounts({ accounts, onEnter }: { accounts: readonly CashBookAccount[]; onEnter(request: EntryRequest): void }) {
  const t = useLookup();
  return (
    <section className="flex flex-col gap-2">
      <h3 className="font-semibold">{t('cashBook.accounts.title')}</h3>
      <Card className="divide-y divide-line">
        {accounts.map((a) => (
          <div key={a.accountId} className="flex flex-wrap items-center gap-3 px-4 py-3" data-account={a.name}>
            <div className="flex min-w-40 flex-col">
              <span className="font-medium">{a.name}</span>
              <span className="text-xs text-muted">{t(`cashBook.groups.${a.group}`)}</span>
            </div>
            {a.startedAt === null ? (
              <>
                <span className="flex-1 text-muted">{t('cashBook.accounts.notStarted')}</span>
                <Button variant="secondary" size="sm" onClick={() => onEnter({ mode: 'opening', accountId: a.accountId })}>
                  {t('cashBook.actions.enterOpening')}
                </Button>
              </>
            ) : (
              <>
                <span className="flex flex-1 items-center gap-2 text-xs text-muted">
                  {a.lastCheck === null ? (
                    t('cashBook.accounts.notChecked')
                  ) : (
                    <>
                      {t('cashBook.accounts.checked', { date: formatDate(a.lastCheck.at) })} <DifferenceBadge difference={a.lastCheck.difference} />
                    </>
                  )}
                </span>
                <span className="font-semibold tabular-nums">{formatRupees(a.balance)}</span>
                <Button variant="secondary" size="sm" onClick={() => onEnter({ mode: 'check', accountId: a.accountId })}>
                  {t(a.group === 'cash' ? 'cashBook.actions.count' : 'cashBook.actions.check')}
                </Button>
              </>
            )}
          </div>
        ))}
      </Card>
    </section>
  );
}
