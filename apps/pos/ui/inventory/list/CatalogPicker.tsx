// "Add from catalog": a search of the embedded catalogue's items. Picking an item the store
// already has opens that product at once; any other item becomes a product of the store as the
// approving owner and then opens. One pick at a time; later answers of older searches are dropped.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { isApprovalCancelled, useApprovalOrNull } from '../../auth';
import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { productLabel } from '../../kit/format';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { cn } from '../../kit/ui/cn';
import { DialogPanel } from '../../kit/ui/Dialog';
import { Spinner } from '../../kit/ui/Spinner';
import { TextInput } from '../../kit/ui/TextInput';
import { useEnterAfterAnswer } from '../../kit/ui/use_enter_after_answer';
import { catalogKindLabel, describePack, materializeCatalogItem, searchCatalog, type CatalogHit } from '../../stock';

const SEARCH_DELAY_MS = 150;
const MIN_CHARACTERS = 2;
const HIT_LIMIT = 30;

export interface CatalogPickerProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The store product that now stands for the picked item. */
  onPicked(productId: string): void;
}

/** The hits and the text they answer (while the newest text is unanswered, an older one's). */
function useCatalogHits(text: string): { hits: CatalogHit[] | null; error: string | null; answered: boolean } {
  const t = useLookup();
  const asked = useRef(0);
  const [state, setState] = useState<{ hits: CatalogHit[] | null; error: string | null; query: string }>({ hits: null, error: null, query: '' });
  useEffect(() => {
    const query = text.trim();
    const ask = ++asked.current;
    if (query.length < MIN_CHARACTERS) {
      setState({ hits: null, error: null, query });
      return;
    }
    const timer = setTimeout(() => {
      searchCatalog(requireDomainContext(), query, { masterOnly: true, limit: HIT_LIMIT }).then(
        (hits) => ask === asked.current && setState({ hits, error: null, query }),
        (error: unknown) => ask === asked.current && setState({ hits: null, error: errorMessage(error, t), query }),
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, t]);
  return { hits: state.hits, error: state.error, answered: state.query === text.trim() };
}

export function CatalogPicker({ open, onOpenChange, onPicked }: CatalogPickerProps) {
  const t = useLookup();
  const approve = useApprovalOrNull();
  const [text, setText] = useState('');
  const [highlight, setHighlight] = useState(0);
  const [adding, setAdding] = useState<string | null>(null);
  const [pickError, setPickError] = useState<string | null>(null);
  const { hits, error, answered } = useCatalogHits(text);

  useEffect(() => setHighlight(0), [hits]);
  useEffect(() => {
    if (!open) {
      setText('');
      setPickError(null);
    }
  }, [open]);

  const pick = async (hit: CatalogHit) => {
    if (adding !== null) return;
    setPickError(null);
    if (hit.inStore === true && hit.inStoreProductId !== undefined) {
      onPicked(hit.inStoreProductId);
      return;
    }
    setAdding(hit.id);
    try {
      const owner = await approve('catalog.product_materialized', { catalogItemId: hit.id });
      if (owner !== null) onPicked((await materializeCatalogItem(requireDomainContext(), owner, hit.id)).id);
    } catch (failure) {
      if (!isApprovalCancelled(failure)) setPickError(errorMessage(failure, t));
    } finally {
      setAdding(null);
    }
  };

  const enter = useEnterAfterAnswer(answered, () => {
    if (hits !== null && hits[0] !== undefined) void pick(hits[0]);
  });

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !answered) {
      enter.wait();
      event.preventDefault();
      return;
    }
    if (hits === null || hits.length === 0) return;
    if (event.key === 'ArrowDown') setHighlight((i) => Math.min(hits.length - 1, i + 1));
    else if (event.key === 'ArrowUp') setHighlight((i) => Math.max(0, i - 1));
    else if (event.key === 'Enter') void pick(hits[highlight]);
    else return;
    event.preventDefault();
  };

  return (
    <DialogPanel open={open} onOpenChange={onOpenChange} title={t('inventory.list.addFromCatalog')} className="max-w-[620px]">
      <TextInput
        type="search"
        autoFocus
        aria-label={t('inventory.picker.search')}
        placeholder={t('inventory.picker.search')}
        value={text}
        onChange={(e) => {
          enter.forget();
          setText(e.target.value);
        }}
        onKeyDown={onKeyDown}
      />
      <FormError text={error ?? pickError} />
      {hits !== null && hits.length === 0 ? <p className="text-muted">{t('inventory.picker.noHits')}</p> : null}
      {hits !== null && hits.length > 0 ? (
        <ul role="listbox" aria-label={t('inventory.list.addFromCatalog')} className="flex max-h-[50vh] flex-col overflow-y-auto">
          {hits.map((hit, i) => {
            const kind = catalogKindLabel(t, hit.kind);
            const second = [hit.dosageForm, describePack(t, hit.pack), hit.manufacturer].filter((part) => part !== '').join(' · ');
            return (
              <li
                key={hit.id}
                role="option"
                aria-selected={i === highlight}
                className={cn('flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5', i === highlight && 'bg-surface-2')}
                onMouseEnter={() => setHighlight(i)}
                onClick={() => void pick(hit)}
              >
                <div className="flex min-w-0 flex-1 flex-col">
                  <div className="flex flex-wrap items-center gap-2 font-medium">
                    {productLabel(hit.name, hit.strength)}
                    {kind !== null ? <Badge>{kind}</Badge> : null}
                    {hit.inStore === true ? <Badge variant="ok">{t('inventory.picker.alreadyAdded')}</Badge> : null}
                  </div>
                  {second !== '' ? <div className="text-xs text-muted">{second}</div> : null}
                </div>
                {adding === hit.id ? <Spinner /> : null}
              </li>
            );
          })}
        </ul>
      ) : null}
      <p className="text-xs text-muted">{t('inventory.picker.footer')}</p>
    </DialogPanel>
  );
}
