// "Your entries": the owner's own entries of the period, newest first. A count shows what was
// counted and how it stood against the book, an opening the balance entered, the others the
// money that moved.
import { formatDateTime } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { Card } from '../../kit/ui/Card';
import type { CashBookEntry } from './cash_book_reads';
import { DifferenceBadge } from './DifferenceBadge';

function kindKey(entry: CashBookEntry): string {
  if (entry.type === 'move') return entry.amount < 0 ? 'movedOut' : 'movedIn';
  return entry.type;
}

export function CashBookEntryList({ entries }: { entries: readonly CashBookEntry[] }) {
  const t = useLookup();
  if (entries.length === 0) return null;
  return (
    <section className="flex flex-col gap-2">
      <h3 className="font-semibold">{t('cashBook.entries.title')}</h3>
      <Card className="divide-y divide-line">
        {entries.map((e) => (
          <div key={e.id} className="flex flex-wrap items-center gap-x-4 gap-y-1 px-4 py-2.5">
            <span className="w-40 text-xs text-muted tabular-nums">{formatDateTime(e.createdAt)}</span>
            <span className="w-28 font-medium">{t(`cashBook.entries.kinds.${kindKey(e)}`)}</span>
            <span className="w-36">{e.accountName}</span>
            <span className="flex items-center gap-2 tabular-nums">
              {e.type === 'count' || e.type === 'opening' ? formatRupees(e.counted ?? 0) : formatRupees(Math.abs(e.amount))}
              {e.type === 'count' ? <DifferenceBadge difference={e.amount} /> : null}
            </span>
            <span className="flex-1 text-muted">{e.note}</span>
          </div>
        ))}
      </Card>
    </section>
  );
}
