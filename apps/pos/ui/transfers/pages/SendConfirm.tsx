// "Send to {{branch}}?": what leaves, by medicine, before the transfer is sent. A failed send
// reloads the draft and shows its failure inside this confirmation.
import { toast } from 'sonner';

import { nativeCommands } from '../../data';
import { formatRupees } from '../../kit/format/money';
import { productDisplayName } from '../../kit/format/text';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { sendTransfer } from '../drafts/send_transfer';
import { loadTransferDetail, type TransferDetail } from '../drafts/transfer_detail';
import { draftCost, lineQuantity } from './DraftLines';

export function SendConfirm({ detail, branch, onSent, onReloaded, onClose }: { detail: TransferDetail; branch: string; onSent(): void; onReloaded(detail: TransferDetail): void; onClose(): void }) {
  const t = useLookup();
  const products = new Map<string, { label: string; qty: number; first: TransferDetail['lines'][number] }>();
  for (const l of detail.lines) {
    const entry = products.get(l.line.productId);
    if (entry === undefined) products.set(l.line.productId, { label: productDisplayName(l.productName, l.productStrength), qty: l.line.qtyBase, first: l });
    else entry.qty += l.line.qtyBase;
  }
  return (
    <ConfirmDialog
      title={t('transfers.newDialog.sendTitle', { branch })}
      description={t('transfers.newDialog.sendText', { count: detail.lines.length, total: formatRupees(draftCost(detail)), branch })}
      confirmLabel={t('transfers.newDialog.sendNow')}
      onConfirm={async () => {
        const { ctx, user } = requireSignedIn();
        try {
          const sent = await sendTransfer(ctx, user, detail.transfer.id);
          toast.success(t('transfers.newDialog.sent', { number: sent.transferNo ?? '' }));
          nativeCommands.cloudSyncNow().catch(() => {});
          onSent();
        } catch (failure) {
          const fresh = await loadTransferDetail(ctx, detail.transfer.id).catch(() => null);
          if (fresh !== null) onReloaded(fresh);
          throw failure;
        }
      }}
      onOpenChange={(open) => !open && onClose()}
    >
      <p className="text-[12px] font-medium">{t('transfers.newDialog.sendList')}</p>
      <ul className="text-[12px]">
        {[...products.values()].map((p) => (
          <li key={p.first.line.id}>
            {p.label}: {lineQuantity(p.first, p.qty)}
          </li>
        ))}
      </ul>
    </ConfirmDialog>
  );
}
