// Choosing the medicine a received line goes into: the suggestions matching found, a search of
// this branch's medicines, or adding it as a new product.
import { useState } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { TextInput } from '../../kit/ui/TextInput';
import { useMedicineSearch } from '../use_medicine_search';
import type { ProductChoice } from './line_proposal';

export interface LinePickerProps {
  suggestions: readonly ProductChoice[];
  /** The line's batch number, as the sender wrote it. */
  batchNo: string;
  onPick(choice: ProductChoice): void;
  onSearchPick(productId: string): void;
  onNew(): void;
  /** A text under the search, e.g. that the picked medicine cannot hold stock. */
  note: string | null;
}

export function LinePicker({ suggestions, batchNo, onPick, onSearchPick, onNew, note }: LinePickerProps) {
  const t = useLookup();
  const [text, setText] = useState('');
  const results = useMedicineSearch(text);
  const unitText = (c: ProductChoice) =>
    c.unitsCompatible
      ? t('transfers.receive.asUnit', { unit: c.unitFactor > 1 ? `${c.unitName} ×${c.unitFactor}` : c.unitName })
      : t('transfers.receive.countsIn', { unit: c.baseUnitName || t('transfers.receive.noBaseUnit') });
  return (
    <div className="flex flex-col gap-2 rounded-md border border-line p-2">
      {suggestions.map((c) => (
        <button key={c.productId} type="button" className="flex flex-col items-start rounded px-2 py-1 text-left hover:bg-surface-2" onClick={() => onPick(c)}>
          <span className="font-medium">{[c.productName, c.strength].filter(Boolean).join(' ')}</span>
          <span className="text-[12px] text-muted">
            {unitText(c)} · {t(c.batch === 'existing' ? 'transfers.receive.batchHere' : 'transfers.receive.batchNew', { batch: batchNo })}
          </span>
        </button>
      ))}
      <TextInput type="search" aria-label={t('transfers.receive.search')} placeholder={t('transfers.receive.search')} value={text} onChange={(e) => setText(e.target.value)} />
      {results !== null && results.length === 0 ? <p className="text-muted">{t('transfers.receive.noMatches')}</p> : null}
      {results?.map((r) => (
        <button key={r.productId} type="button" className="rounded px-2 py-1 text-left hover:bg-surface-2" onClick={() => onSearchPick(r.productId)}>
          {[r.name, r.strength].filter(Boolean).join(' ')}
          {r.manufacturer !== '' ? <span className="text-muted"> · {r.manufacturer}</span> : null}
        </button>
      ))}
      {note !== null ? <p className="text-danger">{note}</p> : null}
      <Button variant="secondary" size="sm" onClick={onNew}>
        {t('transfers.receive.addAsNew')}
      </Button>
    </div>
  );
}
