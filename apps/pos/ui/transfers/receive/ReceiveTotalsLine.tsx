// The receive dialog's totals: sent, received and the transit loss, "-" while a line is bad.
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import type { ReceiveTotals } from './receive_lines_state';

export function ReceiveTotalsLine({ totals }: { totals: ReceiveTotals }) {
  const t = useLookup();
  const money = (paisa: number | null) => (paisa === null ? '-' : formatRupees(paisa));
  return (
    <dl className="flex justify-end gap-6 tabular-nums">
      <div>
        <dt className="text-muted">{t('transfers.receive.sent')}</dt>
        <dd>{money(totals.sent)}</dd>
      </div>
      <div>
        <dt className="text-muted">{t('transfers.receive.received')}</dt>
        <dd data-total="received">{money(totals.received)}</dd>
      </div>
      <div>
        <dt className="text-muted">{t('transfers.receive.transitLoss')}</dt>
        <dd data-total="loss">{money(totals.loss)}</dd>
      </div>
    </dl>
  );
}
