// The cart as a table: "#", "Medicine", "Quantity", "Rate", "Amount" and a remove button. A
// click selects a row for the keys. Rows appear as soon as the cart changes; rate and amount
// follow with the quote. While a sale is being checked everything is read-only.
// A row is drawn again only when what it shows changed (its view, place, selection, lock or
// draft): its handlers reach the table's latest ones through one object that never changes, so
// a scan into a long cart draws the new row alone. The table and each row are painted as layers
// of their own (positioned, the table isolated): without them every frame of a scan, the search
// box emptied and then the row added, painted the whole cart again, most of a scan's time on a
// long cart.
import { Minus, Plus, X } from 'lucide-react';
import { memo, useMemo, useRef } from 'react';

import { pluralizeUnit, formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { cn } from '../../kit/ui/cn';
import { formatExpiry } from '../../stock';
import type { CartLine } from './cart';
import type { CartRowView } from './cart_row_view';
import { quantityNotWhole, quantityText, type QuantityDrafts } from './use_quantity_drafts';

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

/** What a row may do, each call reaching the table's handlers of the moment. */
interface RowActions {
  select(key: string): void;
  qty(row: CartRowView, qty: number): void;
  unit(row: CartRowView, unitId: string): void;
  remove(row: CartRowView): void;
  quickReceive(row: CartRowView): void;
  typeQty(line: CartLine, text: string, unitFactor: number | null): number | null;
  leaveQty(line: CartLine): void;
}

function useRowActions(props: CartTableProps): RowActions {
  const latest = useRef(props);
  latest.current = props;
  return useMemo(
    () => ({
      select: (key) => latest.current.onSelect(key),
      qty: (row, qty) => latest.current.onQty(row, qty),
      unit: (row, unitId) => latest.current.onUnit(row, unitId),
      remove: (row) => latest.current.onRemove(row),
      quickReceive: (row) => latest.current.onQuickReceive(row),
      typeQty: (line, text, unitFactor) => latest.current.qtyDrafts.type(line, text, unitFactor),
      leaveQty: (line) => latest.current.qtyDrafts.leave(line),
    }),
    [],
  );
}

export function CartTable(props: CartTableProps) {
  const t = useLookup();
  const actions = useRowActions(props);
  if (props.rows.length === 0) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-1 py-16 text-center">
        <p className="text-[15px] font-medium">{t('sell.cart.empty')}</p>
        <p className="text-muted">{t('sell.cart.emptyHint')}</p>
      </div>
    );
  }
  return (
    <table className="relative isolate w-full text-[13px]">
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
          <CartRow
            key={row.line.key}
            row={row}
            position={index + 1}
            selected={row.line.key === props.selectedKey}
            locked={props.locked}
            draft={props.qtyDrafts.draftOf(row.line)}
            actions={actions}
          />
        ))}
      </tbody>
    </table>
  );
}

interface CartRowProps {
  row: CartRowView;
  position: number;
  selected: boolean;
  locked: boolean;
  /** The quantity field's text while it is not the line's quantity. */
  draft: string | null;
  actions: RowActions;
}

const CartRow = memo(function CartRow({ row, position, selected, locked, draft, actions }: CartRowProps) {
  const t = useLookup();
  const { line, quoted } = row;
  const notWhole = quantityNotWhole(draft);
  const qtyHintId = `qty-hint-${line.key}`;
  return (
    <tr
      data-testid="cart-row"
      aria-selected={selected}
      className={cn('relative cursor-default border-b border-line align-top', selected && 'bg-surface-2')}
      onClick={() => actions.select(line.key)}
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
            <button type="button" className="text-primary hover:underline" disabled={locked} onClick={() => actions.quickReceive(row)}>
              {t('sell.cart.quickReceive')}
            </button>
          </div>
        ) : null}
      </td>
      <td className="px-3 py-2">
        <div className="flex items-center gap-1">
          <button type="button" aria-label={t('sell.cart.decrease')} className={iconButton} disabled={locked || line.qty <= 1} onClick={() => actions.qty(row, line.qty - 1)}>
            <Minus size={14} />
          </button>
          <input
            aria-label={t('sell.cart.qtyOf', { name: row.name })}
            inputMode="numeric"
            className="h-8 w-16 rounded-md border border-line-strong bg-surface px-2 text-center tabular-nums outline-none focus:border-ink/40 disabled:opacity-60"
            value={quantityText(line, draft)}
            disabled={locked}
            aria-invalid={notWhole}
            aria-describedby={notWhole ? qtyHintId : undefined}
            onChange={(event) => {
              const qty = actions.typeQty(line, event.target.value, row.unitFactor);
              if (qty !== null) actions.qty(row, qty);
            }}
            onBlur={() => actions.leaveQty(line)}
          />
          <button type="button" aria-label={t('sell.cart.increase')} className={iconButton} disabled={locked} onClick={() => actions.qty(row, line.qty + 1)}>
            <Plus size={14} />
          </button>
          {row.unitChoices.length > 0 ? (
            <select
              aria-label={t('sell.cart.unitFor', { name: row.name })}
              className="h-8 rounded-md border border-line-strong bg-surface px-2 disabled:opacity-60"
              value={line.unitId}
              disabled={locked}
              onChange={(event) => actions.unit(row, event.target.value)}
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
        <button type="button" aria-label={t('sell.cart.remove')} className={iconButton} disabled={locked} onClick={() => actions.remove(row)}>
          <X size={14} />
        </button>
      </td>
    </tr>
  );
});
