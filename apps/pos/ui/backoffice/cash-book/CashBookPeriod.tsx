// The cash book's period and account choice, with the period's label.
import { useLookup } from '../../kit/translate/use_lookup';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { periodLabel, type Period, type PeriodKind } from '../periods/period';
import { PeriodPicker, type PeriodChoice } from '../periods/PeriodPicker';
import type { CashBookAccount } from './cash_book_reads';

/** The book's periods: a day, a week and months, never "Yesterday". */
const KINDS: readonly PeriodKind[] = ['today', 'week', 'month', 'lastMonth', 'custom'];

export interface CashBookPeriodProps {
  choice: PeriodChoice;
  onChoice(choice: PeriodChoice): void;
  period: Period;
  /** The started accounts, which the account choice offers. */
  accounts: readonly CashBookAccount[];
  /** "" for the cash and online accounts together. */
  accountId: string;
  onAccount(accountId: string): void;
}

export function CashBookPeriod({ choice, onChoice, period, accounts, accountId, onAccount }: CashBookPeriodProps) {
  const t = useLookup();
  return (
    <div className="flex flex-wrap items-end gap-4">
      <PeriodPicker kinds={KINDS} value={choice} onChange={onChoice} />
      <Field id="cash-book-account" label={t('cashBook.filter.account')}>
        <SelectBox id="cash-book-account" value={accountId} onChange={(e) => onAccount(e.target.value)}>
          <option value="">{t('cashBook.filter.allAccounts')}</option>
          {accounts.map((a) => (
            <option key={a.accountId} value={a.accountId}>
              {a.name}
            </option>
          ))}
        </SelectBox>
      </Field>
      <span className="pb-2 text-muted">{periodLabel(period)}</span>
    </div>
  );
}
