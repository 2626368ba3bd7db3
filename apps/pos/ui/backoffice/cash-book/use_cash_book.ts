// The cash book screen's reads: the summary (the accounts and where the book stands, whatever
// period is shown) and the chosen period's day rows and entries, each read again whenever the
// data change. The period's rows belong to their period and account: while another period
// loads, none are shown. "Try again" asks both once more.
import type { DomainContext } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { joinReads, useKeyedRead } from '../../kit/store/use_keyed_read';
import type { Period } from '../periods/period';
import { cashBookDays, cashBookEntries, cashBookSummary, type CashBookDay, type CashBookEntry, type CashBookSummary } from './cash_book_reads';

export interface CashBookPeriodView {
  days: CashBookDay[];
  entries: CashBookEntry[];
}

export async function loadCashBookPeriod(ctx: DomainContext, period: Period, accountId: string | undefined): Promise<CashBookPeriodView> {
  const [days, entries] = await Promise.all([cashBookDays(ctx, period, accountId), cashBookEntries(ctx, period)]);
  return { days, entries };
}

/** Everything the screen reads when it opens. */
export async function loadCashBook(ctx: DomainContext, period: Period, accountId: string | undefined) {
  const [summary, shown] = await Promise.all([cashBookSummary(ctx), loadCashBookPeriod(ctx, period, accountId)]);
  return { summary, ...shown };
}

export interface CashBook {
  summary: CashBookSummary | null;
  /** The period's rows; null while they load. */
  shown: CashBookPeriodView | null;
  loading: boolean;
  loadError: string | null;
  retry(): void;
}

export function useCashBook(period: Period, accountId: string | undefined): CashBook {
  const dataVersion = useDataVersion();
  const summary = useKeyedRead(() => cashBookSummary(requireDomainContext()), [], { refresh: [dataVersion] });
  const shown = useKeyedRead(() => loadCashBookPeriod(requireDomainContext(), period, accountId), [period.from, period.to, accountId], {
    refresh: [dataVersion],
  });
  return { summary: summary.value, shown: shown.value, loading: shown.loading, ...joinReads(summary, shown) };
}
