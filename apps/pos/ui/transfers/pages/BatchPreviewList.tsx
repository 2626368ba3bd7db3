// The batches a medicine would leave from, earliest expiry first, or how much is left to send.
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { formatExpiry } from '../../stock';
import type { BatchPreview } from './use_batch_preview';

export function BatchPreviewList({ preview, held, format }: { preview: BatchPreview; held: number; format(qtyBase: number): string }) {
  const t = useLookup();
  if (preview.kind === 'none') return null;
  if (preview.kind === 'short') return <p className="text-danger">{t('transfers.newDialog.onlyInStock', { qty: format(preview.available) })}</p>;
  return (
    <div className="flex flex-col gap-1 text-[12px]">
      <span className="font-medium">{t('transfers.newDialog.batchesTitle')}</span>
      {preview.batches.map((b) => (
        <div key={b.batchId} className="flex justify-between gap-3 tabular-nums">
          <span>{b.batchNo}</span>
          <span>{formatExpiry(b.expiry)}</span>
          <span>{format(b.suggestedQtyBase)}</span>
          <span>{formatRupees(b.costValue)}</span>
        </div>
      ))}
      {held > 0 ? <span className="text-muted">{t('transfers.newDialog.alreadyOn', { qty: format(held) })}</span> : null}
    </div>
  );
}
