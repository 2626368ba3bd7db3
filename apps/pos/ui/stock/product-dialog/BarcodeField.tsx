// "Barcode (optional)" with "Suggest" (a fresh in-store code). A new product sends the code with
// its other fields; an existing product without barcodes links it at once to its largest unit.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { linkBarcode } from '../products/barcodes';
import { generateStoreBarcode } from '../products/store_barcode';
import type { ProductUnit } from '../products/unit_reads';
import { useApproved } from './use_approved';

export interface BarcodeFieldProps {
  value: string;
  onChange(code: string): void;
  error?: string;
  disabled: boolean;
  /** For an existing product: where "Add barcode" links the code, and what to do after. */
  existing?: { productId: string; units: ProductUnit[]; onLinked(): void };
}

export function BarcodeField({ value, onChange, error, disabled, existing }: BarcodeFieldProps) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.barcode.${key}`);
  const runApproved = useApproved();
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const suggest = () => {
    generateStoreBarcode(requireDomainContext()).then(onChange, (failure: unknown) => setProblem(errorMessage(failure, t)));
  };

  const add = async () => {
    if (existing === undefined) return;
    const largest = [...existing.units].sort((a, b) => b.factor - a.factor)[0];
    if (largest === undefined) {
      setProblem(k('noUnits'));
      return;
    }
    const code = value.trim();
    setBusy(true);
    setProblem(null);
    try {
      const done = await runApproved('catalog.barcode_linked', { productId: existing.productId, code }, (owner) =>
        linkBarcode(requireDomainContext(), owner, existing.productId, { unitId: largest.id, code }),
      );
      if (done !== null) {
        toast.success(k('added'));
        onChange('');
        existing.onLinked();
      }
    } catch (failure) {
      setProblem(errorMessage(failure, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Field id="product-barcode" label={k('label')} error={problem ?? error}>
      <div className="flex gap-2">
        <TextInput
          id="product-barcode"
          className="flex-1"
          placeholder={k('placeholder')}
          value={value}
          disabled={disabled || busy}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && existing !== undefined) {
              e.preventDefault();
              void add();
            }
          }}
        />
        <Button variant="secondary" disabled={disabled || busy} onClick={suggest}>
          {k('suggest')}
        </Button>
        {existing !== undefined ? (
          <Button loading={busy} disabled={disabled || value.trim() === ''} onClick={() => void add()}>
            {k('add')}
          </Button>
        ) : null}
      </div>
    </Field>
  );
}
