// The discount of the whole invoice or of the selected line: percent or whole rupees off. A
// cashier is told their own limit; more needs the owner's PIN when the sale completes.
import { useState, type FormEvent } from 'react';

import { formatRupees } from '../../kit/format';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { TextInput } from '../../kit/ui/TextInput';
import type { Discount } from '../cart_input';
import type { Quote } from '../quote';
import type { Cart } from './cart';
import { discountInputText, readDiscountInput, type DiscountKind } from './discount_input';

const INVOICE = 'invoice';

export interface DiscountDialogProps {
  user: SessionUser;
  cart: Cart;
  quote: Quote | null;
  /** The selected line with its name, offered beside the whole invoice. */
  selected: { key: string; name: string; index: number } | null;
  onOpenChange(open: boolean): void;
  /** null key: the whole invoice. */
  onApply(lineKey: string | null, discount: Discount | null): void;
}

export function DiscountDialog({ user, cart, quote, selected, onOpenChange, onApply }: DiscountDialogProps) {
  const t = useLookup();
  const [target, setTarget] = useState<string>(INVOICE);
  const current = target === INVOICE ? cart.invoiceDiscount : (cart.lines.find((line) => line.key === target)?.discount ?? null);
  const [kind, setKind] = useState<DiscountKind>(current?.kind ?? 'percent');
  const [text, setText] = useState(discountInputText(current));
  const [error, setError] = useState<string | null>(null);

  const lines = quote?.lines ?? [];
  const base =
    target === INVOICE
      ? lines.reduce((sum, line) => sum + line.amount - line.lineDiscount, 0)
      : (selected !== null ? lines[selected.index]?.amount : undefined) ?? 0;

  const choose = (next: string) => {
    setTarget(next);
    const existing = next === INVOICE ? cart.invoiceDiscount : (cart.lines.find((line) => line.key === next)?.discount ?? null);
    setKind(existing?.kind ?? 'percent');
    setText(discountInputText(existing));
    setError(null);
  };

  const apply = (event: FormEvent) => {
    event.preventDefault();
    const read = readDiscountInput(kind, text, base);
    if (!read.ok) {
      setError(t(read.error.key, read.error.values));
      return;
    }
    onApply(target === INVOICE ? null : target, read.discount);
    onOpenChange(false);
  };

  return (
    <DialogPanel
      open
      onOpenChange={onOpenChange}
      title={t('sell.discount.title')}
      description={user.role === 'owner' ? undefined : t('sell.discount.limitHint', { limit: user.maxDiscountBps / 100 })}
    >
      <form className="flex flex-col gap-3" onSubmit={apply} noValidate>
        {selected !== null ? (
          <SegmentedTabs
            label={t('sell.discount.on')}
            items={[
              { value: INVOICE, label: t('sell.discount.wholeInvoice') },
              { value: selected.key, label: selected.name },
            ]}
            value={target}
            onValueChange={choose}
          />
        ) : null}
        <p className="text-muted">{t('sell.discount.base', { amount: formatRupees(base) })}</p>
        <SegmentedTabs
          label={t('sell.discount.kind')}
          items={[
            { value: 'percent', label: t('sell.discount.percent') },
            { value: 'amount', label: t('sell.discount.rupees') },
          ]}
          value={kind}
          onValueChange={(next) => {
            setKind(next);
            setError(null);
          }}
        />
        <Field id="sell-discount-value" label={kind === 'percent' ? t('sell.discount.valuePercent') : t('sell.discount.valueRupees')} error={error}>
          <TextInput
            id="sell-discount-value"
            autoFocus
            inputMode="decimal"
            value={text}
            aria-invalid={error !== null}
            onChange={(event) => {
              setText(event.target.value);
              setError(null);
            }}
          />
        </Field>
        <DialogActions>
          {current !== null ? (
            <Button
              variant="secondary"
              onClick={() => {
                onApply(target === INVOICE ? null : target, null);
                onOpenChange(false);
              }}
            >
              {t('sell.discount.remove')}
            </Button>
          ) : null}
          <Button type="submit">{t('sell.discount.apply')}</Button>
        </DialogActions>
      </form>
    </DialogPanel>
  );
}
