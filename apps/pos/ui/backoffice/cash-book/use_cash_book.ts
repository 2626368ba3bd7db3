// The cash book screen's read: the summary, the period's day rows and the entries, loaded
// together whenever the period, the account or the data change; "Try again" asks once more.
import { useCallback, useState } from 'react';

import type { DomainContext } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { Period } from '../periods/period';
import { useReportData } from '../periods/use_report_data';
import { cashBookDays, cashBookEntries, cashBookSummary, type CashBookDay, type CashBookEntry, type CashBookSummary } from './cash_book_reads';

export interface CashBookView {
  summary: CashBookSummary;
  days: CashBookDay[];
  entries: CashBookEntry[];
}

export async function loadCashBook(ctx: DomainContext, period: Period, accountId: string | undefined): Promise<CashBookView> {
  const [summary, days, entries] = await Promise.all([cashBookSummary(ctx), cashBookDays(ctx, period, accountId), cashBookEntries(ctx, period)]);
  return { summary, days, entries };
}

export function useCashBook(period: Period, accountId: string | undefined) {
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const state = useReportData(() => loadCashBook(requireDomainContext(), period, accountId), [period.from, period.to, accountId, dataVersion, asked]);
  const retry = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, retry };
}
