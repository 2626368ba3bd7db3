// Why stock goes back to a supplier: the reason switch and a note in the user's own words, with
// the usual reasons offered as suggestions.
import { useLookup } from '../../kit/translate/use_lookup';
import { Field } from '../../kit/ui/Field';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { TextInput } from '../../kit/ui/TextInput';
import type { SupplierReturnReason } from './supplier_return_input';

const REASONS: readonly SupplierReturnReason[] = ['expiry_claim', 'damage'];
const SUGGESTIONS = ['nearExpiry', 'wrongItem', 'broken', 'recalled', 'excess', 'shortLife'] as const;
const NOTE_ID = 'supplier-return-note';

export interface ReturnReasonFieldsProps {
  reason: SupplierReturnReason;
  onReason(reason: SupplierReturnReason): void;
  note: string;
  onNote(note: string): void;
  disabled: boolean;
}

export function ReturnReasonFields({ reason, onReason, note, onNote, disabled }: ReturnReasonFieldsProps) {
  const t = useLookup();
  return (
    <div className="flex flex-wrap items-end gap-4">
      <div className="flex flex-col gap-1.5">
        <span className="font-medium">{t('purchases.supplierReturn.reason')}</span>
        <SegmentedTabs
          label={t('purchases.supplierReturn.reason')}
          items={REASONS.map((value) => ({ value, label: t(`purchases.supplierReturn.reasons.${value}`) }))}
          value={reason}
          onValueChange={(value) => !disabled && onReason(value)}
        />
      </div>
      <Field id={NOTE_ID} label={t('purchases.supplierReturn.note')} className="min-w-64 flex-1">
        <TextInput
          id={NOTE_ID}
          list={`${NOTE_ID}-suggestions`}
          maxLength={200}
          placeholder={t('purchases.supplierReturn.notePlaceholder')}
          disabled={disabled}
          value={note}
          onChange={(event) => onNote(event.target.value)}
        />
        <datalist id={`${NOTE_ID}-suggestions`}>
          {SUGGESTIONS.map((key) => (
            <option key={key} value={t(`purchases.supplierReturn.suggestions.${key}`)} />
          ))}
        </datalist>
      </Field>
    </div>
  );
}
