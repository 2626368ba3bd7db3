// The return dialog's invoice field with "Find" and the suggested sales. A scanner types the
// number and Enter, so Enter loads at once: the highlighted suggestion, else the only one shown
// (a part of the number typed by hand), else the text as typed.
import { forwardRef, type KeyboardEvent } from 'react';

import { formatDateTime, formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import type { InvoiceFinder as Finder } from './use_invoice_finder';

const FIELD_ID = 'return-invoice';
const LIST_ID = 'return-invoice-suggestions';

export interface InvoiceFinderProps {
  finder: Finder;
  disabled: boolean;
  onLoad(invoiceNo: string): void;
}

export const InvoiceFinder = forwardRef<HTMLInputElement, InvoiceFinderProps>(function InvoiceFinder({ finder, disabled, onLoad }, ref) {
  const t = useLookup();
  const { text, suggestions, active, listed } = finder;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      const picked = suggestions[active] ?? (suggestions.length === 1 ? suggestions[0] : undefined);
      // An empty field keeps the sale that is loaded.
      if (picked !== undefined) onLoad(picked.invoiceNo);
      else if (text.trim() !== '') onLoad(text);
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (!listed) return;
      event.preventDefault();
      finder.move(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Escape') {
      finder.close();
    }
  };

  return (
    <Field id={FIELD_ID} label={t('returns.invoice')}>
      <div className="relative flex gap-2">
        <TextInput
          ref={ref}
          id={FIELD_ID}
          role="combobox"
          autoComplete="off"
          autoFocus
          aria-expanded={listed}
          aria-controls={LIST_ID}
          aria-autocomplete="list"
          placeholder={t('returns.invoicePlaceholder')}
          value={text}
          disabled={disabled}
          onChange={(event) => finder.type(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <Button variant="secondary" disabled={disabled || text.trim() === ''} onClick={() => onLoad(text)}>
          {t('returns.find')}
        </Button>
        {listed ? (
          <ul id={LIST_ID} role="listbox" aria-label={t('returns.invoice')} className="absolute top-full right-0 left-0 z-10 mt-1 rounded-md border border-line bg-surface py-1 shadow-lg">
            {suggestions.map((sale, i) => (
              <li
                key={sale.id}
                role="option"
                aria-selected={i === active}
                className={cn('flex cursor-pointer items-center justify-between gap-3 px-3 py-1.5', i === active && 'bg-surface-2')}
                onMouseDown={(event) => {
                  // Keeps the focus in the field for the next scan.
                  event.preventDefault();
                  onLoad(sale.invoiceNo);
                }}
              >
                <span className="font-medium">{sale.invoiceNo}</span>
                <span className="text-xs text-muted">{formatDateTime(sale.createdAt)}</span>
                <span className="tabular-nums">{formatRupees(sale.total)}</span>
                <span className="min-w-0 truncate text-xs text-muted">{sale.customerName ?? ''}</span>
              </li>
            ))}
          </ul>
        ) : null}
      </div>
    </Field>
  );
});
