// The cart as a table: "#", "Medicine", "Quantity", "Rate", "Amount" and a remove button. A
// click selects a row for the keys. Rows appear as soon as the cart changes; rate and amount
// follow with the quote. While a sale is being checked everything is read-only.
import { Minus, Plus, X } from 'lucide-react';

import { pluralizeUnit, formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { cn } from '../../kit/ui/cn';
import { formatExpiry } from '../../stock';
import type { CartRowView } from './cart_row_view';
import type { QuantityDrafts } from './use_quantity_drafts';

export interface CartTableProps {
  rows: CartRowView[];
  selectedKey: string | null;
  locked: boolean;
  /** What each quantity field shows while it is being typed. */
  qtyDrafts: QuantityDrafts;
  onSelect(key: string): void;
  onQty(row: CartRowView, qty: number): void;
  onUnit(row: CartRowView, unitId: string): void;
  onRemove(row: CartRowView): void;
  onQuickReceive(row: CartRowView): void;
}

const iconButton =
  'flex size-7 items-center justify-center rounded-md text-muted outline-none hover:bg-surface-2 hover:text-ink focus-visible:ring-2 focus-visible:ring-ink/30 disabled:pointer-events-none disabled:opacity-40';

export function CartTable(props: CartTableProps) {
  const t = useLookup();
  if (props.rows.length === 0) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-1 py-16 text-center">
        <p className="text-[15px] font-medium">{t('sell.cart.empty')}</p>
        <p className="text-muted">{t('sell.cart.emptyHint')}</p>
      </div>
    );
  }
  return (
    <table className="w-full text-[13px]">
      <thead className="text-left text-xs text-muted">
        <tr className="border-b border-line">
          <th className="w-8 px-3 py-2 font-medium">{t('sell.cart.number')}</th>
          <th className="px-3 py-2 font-medium">{t('sell.cart.medicine')}</th>
          <th className="px-3 py-2 font-medium">{t('sell.cart.quantity')}</th>
          <th className="px-3 py-2 text-right font-medium">{t('sell.cart.rate')}</th>
          <th className="px-3 py-2 text-right font-medium">{t('sell.cart.amount')}</th>
          <th className="w-10" />
        </tr>
      </thead>
      <tbody>
        {props.rows.map((row, index) => (
          <CartRow key={row.line.key} row={row} position={index + 1} {...props} />
        ))}
      </tbody>
    </table>
  );
}

function CartRow({ row, position, selectedKey, locked, qtyDrafts, onSelect, onQty, onUnit, onRemove, onQuickReceive }: CartTableProps & { row: CartRowView; position: number }) {
  const t = useLookup();
  const { line, quoted } = row;
  const selected = line.key === selectedKey;
  const notWhole = qtyDrafts.notWhole(line);
  const qtyHintId = `qty-hint-${line.key}`;
  return (
    <tr
      data-testid="cart-row"
      aria-selected={selected}
      className={cn('cursor-default border-b border-line align-top', selected && 'bg-surface-2')}
      onClick={() => onSelect(line.key)}
    >
      <td className="px-3 py-2 text-muted tabular-nums">{position}</td>
      <td className="px-3 py-2">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="font-medium">{row.name}</span>
          {row.rxRequired ? <Badge variant="warn">{t('sell.rx')}</Badge> : null}
        </div>
        {quoted !== null && quoted.allocations.length > 0 ? (
          <div className="mt-1 flex flex-wrap gap-1">
            {quoted.allocations.map((a) => (
              <Badge key={a.batchId} data-testid="batch-mark" data-near-expiry={a.nearExpiry} variant={a.nearExpiry ? 'danger' : 'neutral'} title={t('sell.cart.batch', { batch: a.batchNo })}>
                {`${a.batchNo} · ${formatExpiry(a.expiry)}`}
              </Badge>
            ))}
          </div>
        ) : null}
        {quoted !== null && quoted.shortBy > 0 ? (
          <div className="mt-1 flex flex-wrap items-center gap-2 text-xs text-danger">
            <span>{t('sell.cart.shortBy', { count: quoted.shortBy, unit: pluralizeUnit(quoted.baseUnitName, quoted.shortBy) })}</span>
            <button type="button" className="text-primary hover:underline" disabled={locked} onClick={() => onQuickReceive(row)}>
              {t('sell.cart.quickReceive')}
            </button>
          </div>
        ) : null}
      </td>
      <td className="px-3 py-2">
        <div className="flex items-center gap-1">
          <button type="button" aria-label={t('sell.cart.decrease')} className={iconButton} disabled={locked || line.qty <= 1} onClick={() => onQty(row, line.qty - 1)}>
            <Minus size={14} />
          </button>
          <input
            aria-label={t('sell.cart.qtyOf', { name: row.name })}
            inputMode="numeric"
            className="h-8 w-16 rounded-md border border-line-strong bg-surface px-2 text-center tabular-nums outline-none focus:border-ink/40 disabled:opacity-60"
            value={qtyDrafts.textOf(line)}
            disabled={locked}
            aria-invalid={notWhole}
            aria-describedby={notWhole ? qtyHintId : undefined}
            onChange={(event) => {
              const qty = qtyDrafts.type(line, event.target.value, row.unitFactor);
              if (qty !== null) onQty(row, qty);
            }}
            onBlur={() => qtyDrafts.leave(line)}
          />
          <button type="button" aria-label={t('sell.cart.increase')} className={iconButton} disabled={locked} onClick={() => onQty(row, line.qty + 1)}>
            <Plus size={14} />
          </button>
          {row.unitChoices.length > 0 ? (
            <select
              aria-label={t('sell.cart.unitFor', { name: row.name })}
              className="h-8 rounded-md border border-line-strong bg-surface px-2 disabled:opacity-60"
              value={line.unitId}
              disabled={locked}
              onChange={(event) => onUnit(row, event.target.value)}
            >
              {row.unitChoices.map((unit) => (
                <option key={unit.id} value={unit.id}>
                  {unit.name}
                </option>
              ))}
            </select>
          ) : (
            <span className="pl-1 text-muted">{pluralizeUnit(row.unitName, line.qty)}</span>
          )}
        </div>
        {notWhole ? (
          <p id={qtyHintId} role="alert" className="mt-1 text-xs text-danger">
            {t('sell.cart.wholeQty')}
          </p>
        ) : null}
      </td>
      <td className="px-3 py-2 text-right tabular-nums">{quoted !== null ? formatRupees(quoted.unitPrice) : ''}</td>
      <td className="px-3 py-2 text-right tabular-nums" data-testid="line-amount">
        {quoted === null ? null : quoted.discount > 0 ? (
          <div className="flex flex-col items-end">
            <s className="text-xs text-muted">{formatRupees(quoted.amount)}</s>
            <span>{formatRupees(quoted.lineTotal)}</span>
            <span className="text-xs text-muted">−{formatRupees(quoted.discount)}</span>
          </div>
        ) : (
          formatRupees(quoted.amount)
        )}
      </td>
      <td className="px-2 py-2">
        <button type="button" aria-label={t('sell.cart.remove')} className={iconButton} disabled={locked} onClick={() => onRemove(row)}>
          <X size={14} />
        </button>
      </td>
    </tr>
  );
}
