// The missed-sale dialog's "Medicine" field: the typed text searches the product list (six
// matches, 120 ms after the last key); choosing one names that product, typing again forgets
// it, and a text with no product chosen is said to be saved as typed.
import { errorMessage } from '../../data';
import { productLabel } from '../../kit/format/text';
import { useLookup } from '../../kit/translate/use_lookup';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { SELLABLE_MIN_QUERY } from '../sellable/search_sellable';
import type { SellableProduct } from '../sellable/sellable_products';
import { useSellableSearch } from '../sellable/use_sellable_search';

/** How many matches the field lists. */
const MISSED_SEARCH_LIMIT = 6;

const MEDICINE_ID = 'missed-sale-medicine';

export interface MedicinePickerProps {
  text: string;
  product: SellableProduct | null;
  error: string | null;
  disabled: boolean;
  onType(text: string): void;
  onChoose(product: SellableProduct): void;
}

export function MedicinePicker({ text, product, error, disabled, onType, onChoose }: MedicinePickerProps) {
  const t = useLookup();
  const search = useSellableSearch(MISSED_SEARCH_LIMIT);
  const results = product === null ? (search.answer?.results ?? []) : [];
  return (
    <>
      <Field id={MEDICINE_ID} label={t('sell.missed.medicine')} error={error}>
        <TextInput
          id={MEDICINE_ID}
          autoComplete="off"
          autoFocus
          placeholder={t('sell.missed.medicinePlaceholder')}
          value={text}
          disabled={disabled}
          aria-invalid={error !== null}
          aria-describedby={error !== null ? fieldErrorId(MEDICINE_ID) : undefined}
          onChange={(event) => {
            onType(event.target.value);
            search.type(event.target.value);
          }}
        />
      </Field>
      {results.length > 0 ? (
        <ul role="listbox" aria-label={t('sell.missed.medicine')} className="max-h-[216px] overflow-y-auto rounded-md border border-line">
          {results.map((found) => (
            <li
              key={found.productId}
              role="option"
              aria-selected={false}
              className="flex cursor-pointer items-center justify-between gap-3 px-3 py-2 hover:bg-surface-2"
              onClick={() => {
                if (disabled) return;
                search.clear();
                onChoose(found);
              }}
            >
              <span className="min-w-0 truncate">{productLabel(found.name, found.strength)}</span>
              <span className="shrink-0 text-xs text-muted">{found.manufacturer}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {search.failure !== null ? (
        <p role="alert" className="text-danger">
          {errorMessage(search.failure, t)}
        </p>
      ) : null}
      {product === null && text.trim().length >= SELLABLE_MIN_QUERY ? <p className="text-muted">{t('sell.missed.notListed')}</p> : null}
    </>
  );
}
