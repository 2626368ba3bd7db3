// The selling screen's search box: scan a barcode or type a medicine, salt or company, pick a
// result with the arrows and Enter (or the mouse). A scanner is a keyboard here, so a scan is
// digits and Enter in this field. "/" anywhere outside a text field comes back to it.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { TextInput } from '../../kit/ui/TextInput';
import { barcodeOwner, findByBarcode, type BarcodeFound } from './barcode_reads';
import { addAction, decideEnter, isScannedCode } from './enter_decision';
import { resultLine } from './result_line';
import { searchSellable, SELLABLE_MIN_QUERY } from './search_sellable';
import type { SellableProduct } from './sellable_products';
import { useSellableSearch } from './use_sellable_search';

export const SELL_SEARCH_LIMIT = 12;
/** Long enough for a click on a result to land before the list closes. */
const BLUR_CLOSE_MS = 150;
const LIST_ID = 'sell-search-results';

export interface SellSearchBoxProps {
  onAdd(product: SellableProduct, unitId: string): void;
  /** A code's barcode was found: its product and unit, before the product's record is read. */
  onCodeFound?: BarcodeFound;
  onUnknownCode(code: string): void;
  onMissedSale(text: string): void;
}

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
}

export function SellSearchBox({ onAdd, onCodeFound, onUnknownCode, onMissedSale }: SellSearchBoxProps) {
  const t = useLookup();
  const input = useRef<HTMLInputElement>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState(0);
  const [notice, setNotice] = useState<string | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const search = useSellableSearch(SELL_SEARCH_LIMIT, { scans: true, onBarcodeFound: onCodeFound });
  const { answer } = search;
  const results = answer?.results ?? [];

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== '/' || event.ctrlKey || event.metaKey || event.altKey || isTextField(event.target)) return;
      event.preventDefault();
      input.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      clearTimeout(blurTimer.current);
    };
  }, []);

  // Each new answer selects its first result.
  useEffect(() => setSelected(0), [answer]);

  const reset = () => {
    search.clear();
    setText('');
    setOpen(false);
  };

  const add = (product: SellableProduct) => {
    const action = addAction(product);
    if (action.kind !== 'add') return;
    onAdd(action.product, action.unitId);
    reset();
  };

  const change = (value: string) => {
    setText(value);
    setNotice(null);
    setFailure(null);
    setOpen(true);
    search.type(value);
  };

  const enter = async (query: string) => {
    if (query === '') return;
    // A scanner types the next code while this one is looked up: a scanned code leaves the field
    // at once, so that neither the next code lands behind it nor the answer clears it away.
    const scanned = isScannedCode(query);
    const done = () => {
      if (!scanned) reset();
    };
    // The code's own search may have read this barcode already (a scanner's last digit).
    const sent = search.scannedBarcode(query);
    if (scanned) reset();
    else search.drop();
    const ctx = requireDomainContext();
    const read = () => findByBarcode(ctx, query, onCodeFound);
    const match = await (sent === null ? read() : sent().catch(read));
    let list = results;
    if (match === null && !isScannedCode(query) && list.length === 0) {
      list = await searchSellable(ctx, query, SELL_SEARCH_LIMIT);
      search.show({ text: query, results: list });
    }
    const action = decideEnter({ text: query, barcodeMatch: match, results: list, selected });
    if (action.kind === 'add') {
      onAdd(action.product, action.unitId);
      done();
    } else if (action.kind === 'unknownCode') {
      const owner = await barcodeOwner(ctx, action.code);
      done();
      if (owner !== null && !owner.isActive) setNotice(t('sell.search.deactivated', { name: owner.name }));
      else onUnknownCode(action.code);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case 'Enter':
        event.preventDefault();
        enter(event.currentTarget.value.trim()).catch(setFailure);
        break;
      case 'ArrowDown':
        event.preventDefault();
        setOpen(true);
        setSelected((at) => Math.min(at + 1, Math.max(results.length - 1, 0)));
        break;
      case 'ArrowUp':
        event.preventDefault();
        setSelected((at) => Math.max(at - 1, 0));
        break;
      case 'Escape':
        reset();
        break;
    }
  };

  const shownFailure = failure ?? search.failure;
  const query = text.trim();
  const listed = open && query.length >= SELLABLE_MIN_QUERY && answer !== null;
  return (
    <div className="relative">
      <TextInput
        ref={input}
        type="search"
        role="combobox"
        aria-label={t('sell.search.label')}
        aria-expanded={listed && results.length > 0}
        aria-controls={LIST_ID}
        aria-autocomplete="list"
        placeholder={t('sell.search.placeholder')}
        autoComplete="off"
        className="h-11 text-[15px]"
        value={text}
        onChange={(event) => change(event.target.value)}
        onKeyDown={onKeyDown}
        onFocus={() => {
          clearTimeout(blurTimer.current);
          setOpen(true);
        }}
        onBlur={() => {
          blurTimer.current = setTimeout(() => setOpen(false), BLUR_CLOSE_MS);
        }}
      />
      {notice !== null ? (
        <p role="status" className="mt-1 rounded-md bg-warn-bg px-2 py-1 text-warn-ink">
          {notice}
        </p>
      ) : null}
      {shownFailure !== null ? (
        <p role="alert" className="mt-1 text-danger">
          {errorMessage(shownFailure, t)}
        </p>
      ) : null}
      {listed ? (
        <div className="absolute top-full right-0 left-0 z-40 mt-1 overflow-hidden rounded-lg border border-line bg-surface shadow-xl">
          {results.length > 0 ? (
            <ul id={LIST_ID} role="listbox" aria-label={t('sell.search.label')} className="max-h-[420px] overflow-y-auto py-1">
              {results.map((product, index) => (
                <ResultRow
                  key={product.productId}
                  product={product}
                  selected={index === selected}
                  onPick={() => add(product)}
                />
              ))}
            </ul>
          ) : (
            <div className="flex items-center justify-between gap-3 px-3 py-2.5">
              <span className="text-muted">{t('sell.search.empty')}</span>
              <Button size="sm" variant="secondary" onMouseDown={(event) => event.preventDefault()} onClick={() => onMissedSale(query)}>
                {t('sell.search.noteMissed')}
              </Button>
            </div>
          )}
        </div>
      ) : null}
    </div>
  );
}

function ResultRow({ product, selected, onPick }: { product: SellableProduct; selected: boolean; onPick(): void }) {
  const t = useLookup();
  const line = resultLine(product, t);
  return (
    <li
      role="option"
      aria-selected={selected}
      className={cn('flex cursor-pointer items-center gap-3 px-3 py-2', selected && 'bg-surface-2')}
      // Keeps the focus in the box, so its blur does not close the list under the click.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onPick}
    >
      <span className="min-w-0 flex-1 truncate">{line.title}</span>
      <span className={cn('shrink-0 text-xs', line.outOfStock ? 'text-danger' : 'text-muted')}>{line.stock}</span>
      {line.prices.map((price) => (
        <span key={price} className="shrink-0 text-xs tabular-nums">
          {price}
        </span>
      ))}
    </li>
  );
}
