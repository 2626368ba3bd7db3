// The product form's PCT code: an 8-digit input, the code guide, and the suggestion for the
// product as it is being typed. The suggestion is recomputed 250 ms after the name, form, salts
// or category last changed; an answer overtaken by a newer request is dropped.
import { useEffect, useId, useRef, useState } from 'react';

import type { DomainContext } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { PctGuideDialog } from './PctGuideDialog';
import { pctSuggestionSource } from './pct_suggestion_source';
import { suggestPctCodeFor, type PctProduct, type PctSuggestion } from './pct_suggestions';

export const PCT_SUGGEST_DELAY_MS = 250;

export interface PctFieldProps {
  ctx: DomainContext;
  value: string;
  onChange(code: string): void;
  product: Pick<PctProduct, 'name' | 'dosageForm' | 'categoryName' | 'salts'> & { id?: string; strength?: string };
}

export function PctField({ ctx, value, onChange, product }: PctFieldProps) {
  const t = useLookup();
  const id = useId();
  const [suggestion, setSuggestion] = useState<PctSuggestion | null>(null);
  const [guideOpen, setGuideOpen] = useState(false);
  const latest = useRef(0);
  const saltsKey = product.salts.join('\u0000');

  useEffect(() => {
    const request = ++latest.current;
    const timer = setTimeout(() => {
      suggestPctCodeFor(ctx, {
        id: product.id ?? '',
        name: product.name,
        strength: product.strength ?? '',
        dosageForm: product.dosageForm,
        categoryName: product.categoryName,
        salts: saltsKey === '' ? [] : saltsKey.split('\u0000'),
      }).then(
        (next) => {
          if (request === latest.current) setSuggestion(next);
        },
        () => {
          if (request === latest.current) setSuggestion(null);
        },
      );
    }, PCT_SUGGEST_DELAY_MS);
    return () => clearTimeout(timer);
    // The suggestion follows what describes the product, not the code typed.
  }, [ctx, product.id, product.name, product.strength, product.dosageForm, product.categoryName, saltsKey]);

  const origin = (s: PctSuggestion) => pctSuggestionSource(s, t);

  return (
    <Field id={id} label={t('fiscal.product.pctCode')}>
      <div className="flex items-center gap-2">
        <TextInput
          id={id}
          inputMode="numeric"
          maxLength={8}
          value={value}
          onChange={(event) => onChange(event.target.value.replace(/\D/g, '').slice(0, 8))}
        />
        <Button variant="secondary" onClick={() => setGuideOpen(true)}>
          {t('fiscal.product.codeGuide')}
        </Button>
      </div>
      {suggestion === null ? (
        <p className="text-xs text-muted">{t('fiscal.product.noSuggestion')}</p>
      ) : suggestion.code === value ? (
        <p className="text-xs text-muted">{t('fiscal.product.matches')}</p>
      ) : (
        <div className="flex items-center justify-between gap-2 rounded-md border border-line p-2 text-xs" data-testid="pct-suggestion">
          <div>
            <div className="font-medium">{t('fiscal.product.suggested', { code: suggestion.code })}</div>
            <div>{t(`fiscal.pctGuide.codes.${suggestion.code}.title`)}</div>
            <div className="text-muted">{origin(suggestion)}</div>
          </div>
          <Button size="sm" onClick={() => onChange(suggestion.code)}>
            {t('fiscal.product.use')}
          </Button>
        </div>
      )}
      <PctGuideDialog open={guideOpen} onOpenChange={setGuideOpen} current={value} onPick={onChange} />
    </Field>
  );
}
