// Adding a medicine to the transfer: search this branch's stock, pick a medicine that has some,
// give a quantity in one of its units, see the batches it would leave from, and add it.
import { useState } from 'react';

import { errorMessage } from '../../data';
import { formatQuantity } from '../../kit/format/quantity';
import { productDisplayName } from '../../kit/format/text';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import type { SellableProduct } from '../../sell';
import type { Branch } from '../cached_branches';
import { addMedicineToTransfer } from '../drafts/add_medicine';
import type { TransferDetail } from '../drafts/transfer_detail';
import { useMedicineSearch } from '../use_medicine_search';
import { BatchPreviewList } from './BatchPreviewList';
import { useBatchPreview } from './use_batch_preview';

export interface MedicineAdderProps {
  detail: TransferDetail | null;
  branch: Branch | null;
  onDetail(detail: TransferDetail | null, error: string | null): void;
}

export function MedicineAdder({ detail, branch, onDetail }: MedicineAdderProps) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const [text, setText] = useState('');
  const results = useMedicineSearch(text);
  const [picked, setPicked] = useState<SellableProduct | null>(null);
  const [qtyText, setQtyText] = useState('');
  const [factor, setFactor] = useState(1);
  const [adding, setAdding] = useState(false);
  const qty = /^\d{1,7}$/.test(qtyText) && Number(qtyText) > 0 ? Number(qtyText) : null;
  const held = picked === null ? 0 : (detail?.lines ?? []).filter((l) => l.line.productId === picked.productId).reduce((s, l) => s + l.line.qtyBase, 0);
  const preview = useBatchPreview(ctx, picked?.productId ?? null, held, qty === null ? null : qty * factor);
  const stock = (p: SellableProduct, q: number) => formatQuantity(q, p.baseUnitName, p.units);

  const pick = (p: SellableProduct) => {
    setPicked(p);
    setFactor(p.units[0]?.factor ?? 1);
    setQtyText('');
  };
  const add = async () => {
    if (picked === null || qty === null) return;
    setAdding(true);
    try {
      const { ctx: c, user } = requireSignedIn();
      const outcome = await addMedicineToTransfer(c, user, { transferId: detail?.transfer.id ?? null, branch, productId: picked.productId, qty, unitFactor: factor });
      if (outcome.kind === 'added') {
        onDetail(outcome.detail, null);
        setPicked(null);
        setText('');
      } else if (outcome.kind === 'failed') onDetail(outcome.detail, errorMessage(outcome.error, t));
    } catch (failure) {
      onDetail(detail, errorMessage(failure, t));
    } finally {
      setAdding(false);
    }
  };

  if (picked === null)
    return (
      <div className="flex flex-col gap-1">
        <span className="text-[12px] font-medium">{t('transfers.newDialog.medicine')}</span>
        <TextInput type="search" aria-label={t('transfers.newDialog.search')} placeholder={t('transfers.newDialog.search')} value={text} onChange={(e) => setText(e.target.value)} />
        {results !== null && results.length === 0 ? <p className="text-muted">{t('transfers.newDialog.noMatches')}</p> : null}
        {results?.map((p) => (
          <button key={p.productId} type="button" disabled={p.qtyOnHand <= 0} className="flex justify-between rounded px-2 py-1 text-left hover:bg-surface-2 disabled:opacity-50" onClick={() => pick(p)}>
            <span>{productDisplayName(p.name, p.strength)}</span>
            <span className="text-muted">{t('transfers.newDialog.inStock', { qty: stock(p, p.qtyOnHand) })}</span>
          </button>
        ))}
      </div>
    );
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <span className="font-medium">{productDisplayName(picked.name, picked.strength)}</span>
        <span className="text-muted">{t('transfers.newDialog.inStock', { qty: stock(picked, picked.qtyOnHand) })}</span>
        <Button size="sm" variant="ghost" onClick={() => setPicked(null)}>
          {t('transfers.newDialog.change')}
        </Button>
      </div>
      <div className="flex items-end gap-2">
        <TextInput aria-label={t('transfers.newDialog.quantity')} placeholder={t('transfers.newDialog.quantity')} inputMode="numeric" className="w-28" value={qtyText} onChange={(e) => setQtyText(e.target.value)} />
        <SelectBox aria-label={t('transfers.newDialog.unit')} value={factor} onChange={(e) => setFactor(Number(e.target.value))}>
          {picked.units.map((u) => (
            <option key={u.id} value={u.factor}>
              {u.factor > 1 ? `${u.name} (×${u.factor})` : u.name}
            </option>
          ))}
        </SelectBox>
        <Button disabled={qty === null || preview.kind !== 'batches'} loading={adding} onClick={() => void add()}>
          {t('transfers.newDialog.add')}
        </Button>
      </div>
      <BatchPreviewList preview={preview} held={held} format={(q) => stock(picked, q)} />
    </div>
  );
}
