// One line of the receive dialog: what was sent, how much arrived and in which unit, and where
// it goes in this branch.
import { useState } from 'react';

import { formatRupees } from '../../kit/format/money';
import { formatQuantity } from '../../kit/format/quantity';
import { productDisplayName } from '../../kit/format/text';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { costValue, formatExpiry } from '../../stock';
import type { ProductChoice } from './line_proposal';
import { LineChoiceText } from './LineChoiceText';
import { LinePicker } from './LinePicker';
import { receivedBase, typeReceivedCount, type LineChoice, type LineState } from './receive_lines_state';
import { quantityAfterSwitch, readReceivedCount, receiveUnitLabel, receiveUnits } from './receive_units';
import { baseUnitNameOf } from './name_keys';

export interface ReceiveLineRowProps {
  state: LineState;
  disabled: boolean;
  onChange(next: LineState): void;
  /** Resolves a searched medicine into a choice, or null when it cannot hold stock. */
  pickProduct(productId: string): Promise<ProductChoice | null>;
}

export function ReceiveLineRow({ state, disabled, onChange, pickProduct }: ReceiveLineRowProps) {
  const t = useLookup();
  const { line, choice } = state;
  const s = line.snapshot;
  const [picking, setPicking] = useState(choice === null);
  const [note, setNote] = useState<string | null>(null);
  const units = receiveUnits(s, t('transfers.receive.unitFallback'));
  const count = readReceivedCount(state.qtyText);
  const base = receivedBase(state);
  const notWhole = count === null || state.draft !== null;
  const sentText = formatQuantity(line.qtyBase, baseUnitNameOf(s.units), [s.packUnit]);
  const choose = (next: LineChoice) => {
    setPicking(false);
    setNote(null);
    onChange({ ...state, choice: next });
  };
  const searchPick = async (productId: string) => {
    const picked = await pickProduct(productId);
    if (picked === null) setNote(t('transfers.receive.noUnit'));
    else choose({ kind: 'existing', matchedBy: 'manual', ...picked });
  };
  const switchUnit = (factor: number) =>
    onChange({ ...state, factor, draft: null, qtyText: quantityAfterSwitch(count === null ? null : count * state.factor, line.qtyBase, factor) });

  return (
    <li className="flex flex-col gap-2 border-b border-line py-3" data-line={line.id}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <p className="font-medium">{productDisplayName(s.productName, s.strength)}</p>
          <p className="text-[12px] text-muted">
            {t('transfers.receive.batchLine', { batch: s.batchNo, expiry: formatExpiry(s.expiry) })}
            {s.manufacturerName.trim() !== '' ? ` · ${s.manufacturerName}` : ''}
          </p>
          <p className="text-[12px] text-muted">
            {t('transfers.receive.sent')}: {sentText}
          </p>
        </div>
        <div className="flex items-center gap-2">
          <TextInput
            aria-label={t('transfers.receive.received')}
            className="w-24"
            inputMode="numeric"
            keepTyped
            value={state.draft ?? state.qtyText}
            disabled={disabled}
            onChange={(e) => onChange(typeReceivedCount(state, e.target.value))}
          />
          <SelectBox aria-label={t('transfers.newDialog.unit')} value={state.factor} disabled={disabled} onChange={(e) => switchUnit(Number(e.target.value))}>
            {units.map((u) => (
              <option key={u.factor} value={u.factor}>
                {receiveUnitLabel(u)}
              </option>
            ))}
          </SelectBox>
          <span className="w-20 text-right tabular-nums">{base === null ? '-' : formatRupees(costValue(base, line.unitCostBase))}</span>
        </div>
      </div>
      {notWhole ? <p className="text-danger">{t('transfers.receive.wholeNumber')}</p> : null}
      {!notWhole && base === null ? <p className="text-danger">{t('transfers.receive.onlySent', { qty: sentText })}</p> : null}
      {choice === null ? <p className="text-warn-ink">{t('transfers.receive.ambiguous')}</p> : null}
      {choice?.kind === 'existing' && !choice.unitsCompatible ? (
        <p className="text-danger">
          {t('transfers.receive.incompatible', {
            product: productDisplayName(choice.productName, choice.strength),
            ours: choice.baseUnitName || t('transfers.receive.noBaseUnit'),
            sent: baseUnitNameOf(s.units),
          })}
        </p>
      ) : null}
      {choice?.kind === 'new' ? <p className="text-muted">{t('transfers.receive.newProductText', { product: productDisplayName(s.productName, s.strength) })}</p> : null}
      {choice !== null ? (
        <div className="flex items-center justify-between gap-2">
          <LineChoiceText choice={choice} batchNo={s.batchNo} />
          {!picking ? (
            <Button variant="ghost" size="sm" disabled={disabled} onClick={() => setPicking(true)}>
              {t('transfers.receive.change')}
            </Button>
          ) : null}
        </div>
      ) : null}
      {picking && !disabled ? (
        <LinePicker
          suggestions={state.suggestions}
          batchNo={s.batchNo}
          note={note}
          onPick={(c) => choose({ kind: 'existing', matchedBy: 'manual', ...c })}
          onSearchPick={(id) => void searchPick(id)}
          onNew={() => choose({ kind: 'new' })}
        />
      ) : null}
    </li>
  );
}
