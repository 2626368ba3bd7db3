// The line form's product box: a search over the store's products and the catalogue, run 250 ms
// after the last keystroke from 2 characters on, keeping only the answer to the latest text.
// Picked with a click, or the arrows and Enter. The owner of the box turns a catalogue item
// into a product and hands back what replaces the item among the options.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { errorMessage } from '../../data';
import { productLabel } from '../../kit/format';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup, type Lookup } from '../../kit/translate/use_lookup';
import { cn } from '../../kit/ui/cn';
import { fieldErrorId } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { useEnterAfterAnswer } from '../../kit/ui/use_enter_after_answer';
import { describePack, searchCatalog, type CatalogHit } from '../../stock';

const SEARCH_DELAY_MS = 250;
const MIN_SEARCH_LENGTH = 2;

export interface ProductSearchProps {
  id: string;
  error?: string;
  /** The chosen option, and what stands in its place afterwards (the product made from an item). */
  onPick(hit: CatalogHit): Promise<CatalogHit | null>;
  /** Typing in the box again: the product chosen before no longer stands. */
  onEdit(): void;
}

/** What an option shows under its label: a catalogue item's form, pack, maker and source; a product's maker. */
export function hitHint(t: Lookup, hit: CatalogHit): string {
  if (hit.source === 'local') return hit.manufacturer;
  return [hit.dosageForm, describePack(t, hit.pack), hit.manufacturer, t('purchases.editor.catalog')].filter((part) => part !== '').join(' · ');
}

export function ProductSearch({ id, error, onPick, onEdit }: ProductSearchProps) {
  const t = useLookup();
  const [text, setText] = useState('');
  const [options, setOptions] = useState<CatalogHit[] | null>(null);
  // The text the options answer (while the newest text is unanswered, an older one).
  const [optionsFor, setOptionsFor] = useState('');
  const [listOpen, setListOpen] = useState(false);
  const [selected, setSelected] = useState(0);
  const [searchError, setSearchError] = useState<string | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    const query = text.trim();
    const asked = ++latest.current;
    if (query.length < MIN_SEARCH_LENGTH) {
      setOptions(null);
      setOptionsFor(query);
      return;
    }
    const timer = setTimeout(() => {
      searchCatalog(requireDomainContext(), query).then(
        (hits) => {
          if (asked !== latest.current) return;
          setOptions(hits);
          setOptionsFor(query);
          setSelected(0);
          setSearchError(null);
        },
        (failure: unknown) => asked === latest.current && setSearchError(errorMessage(failure, t)),
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, t]);

  const pick = async (hit: CatalogHit) => {
    setListOpen(false);
    setText(productLabel(hit.name, hit.strength));
    // The label put into the box is not a new search.
    latest.current += 1;
    const standIn = await onPick(hit);
    if (standIn !== null) setOptions((list) => [standIn, ...(list ?? []).filter((o) => o !== hit && o.id !== standIn.id)]);
  };

  const rows = options ?? [];
  const answered = optionsFor === text.trim();
  const enter = useEnterAfterAnswer(answered, () => {
    if (rows[0] !== undefined) void pick(rows[0]);
  });
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setListOpen(true);
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setSelected((i) => Math.min(Math.max(i + step, 0), Math.max(rows.length - 1, 0)));
    } else if (e.key === 'Enter' && listOpen && !answered) {
      e.preventDefault();
      enter.wait();
    } else if (e.key === 'Enter' && listOpen && rows[selected] !== undefined) {
      e.preventDefault();
      void pick(rows[selected]);
    } else if (e.key === 'Escape' && listOpen) {
      e.stopPropagation();
      setListOpen(false);
    }
  };

  const listId = `${id}-options`;
  return (
    <div className="relative">
      <TextInput
        id={id}
        role="combobox"
        autoComplete="off"
        aria-expanded={listOpen && options !== null}
        aria-controls={listId}
        aria-invalid={error !== undefined ? true : undefined}
        aria-describedby={error !== undefined ? fieldErrorId(id) : undefined}
        placeholder={t('purchases.editor.search')}
        value={text}
        onChange={(e) => {
          enter.forget();
          setText(e.target.value);
          setListOpen(true);
          onEdit();
        }}
        onFocus={() => setListOpen(true)}
        onBlur={() => setListOpen(false)}
        onKeyDown={onKeyDown}
      />
      {searchError !== null ? <p className="text-xs text-danger">{searchError}</p> : null}
      {listOpen && options !== null ? (
        <ul
          id={listId}
          role="listbox"
          aria-label={t('purchases.editor.product')}
          className="absolute z-20 mt-1 max-h-80 w-[min(36rem,90vw)] overflow-y-auto rounded-md border border-line bg-surface p-1 shadow-lg"
        >
          {rows.length === 0 ? <li className="px-2 py-1.5 text-muted">{t('purchases.editor.noMatches')}</li> : null}
          {rows.map((hit, i) => (
            <li
              key={`${hit.source}-${hit.id}`}
              role="option"
              aria-selected={i === selected}
              onMouseEnter={() => setSelected(i)}
              // Before the box's blur closes the list.
              onMouseDown={(e) => {
                e.preventDefault();
                void pick(hit);
              }}
              className={cn('flex cursor-pointer flex-col rounded-md px-2 py-1.5', i === selected && 'bg-surface-2')}
            >
              <span className="font-medium">{productLabel(hit.name, hit.strength)}</span>
              {hitHint(t, hit) !== '' ? <span className="text-xs text-muted">{hitHint(t, hit)}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
