// The one line of the shell's fiscal banner, or none. Only an owner of a shop that reports to
// the tax authority sees it, once the counts are known: test mode first, since nothing reaches
// the authority then; then a queue that has waited a day; then rows the maker is fixing or
// checking. Nothing here asks the cashier to act.
import type { FiscalSettings } from './fiscal_reads';
import { isQueueOverdue, type FiscalCounts } from './fiscal_queue';

export interface FiscalBannerFacts {
  role: string | null;
  authority: FiscalSettings['authority'] | null;
  counts: FiscalCounts | null;
  sandbox: boolean;
  now: number;
}

export type FiscalBannerLine =
  | { key: 'fiscal.banner.testMode' | 'fiscal.banner.queued' }
  | { key: 'fiscal.banner.rejected' | 'fiscal.banner.needsCheck'; count: number };

export function fiscalBannerLine({ role, authority, counts, sandbox, now }: FiscalBannerFacts): FiscalBannerLine | null {
  if (role !== 'owner' || authority !== 'fbr' || counts === null) return null;
  if (sandbox) return { key: 'fiscal.banner.testMode' };
  if (isQueueOverdue(counts, now)) return { key: 'fiscal.banner.queued' };
  if (counts.rejected > 0) return { key: 'fiscal.banner.rejected', count: counts.rejected };
  if (counts.needs_check > 0) return { key: 'fiscal.banner.needsCheck', count: counts.needs_check };
  return null;
}
