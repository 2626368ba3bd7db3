// The PCT code guide: what the codes mean, every code with its examples, and a search over them.
// Opened to pick, each entry offers itself as the product's code. The product dialog and the
// fiscal tax page mount it.
import { useMemo, useState } from 'react';
import { toast } from 'sonner';

import { errorMessage, shellCalls } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogPanel } from '../../kit/ui/Dialog';
import { TextInput } from '../../kit/ui/TextInput';
import { filterPctGuide, pctGuideEntries, type PctGuideEntry } from './pct_guide_filter';

/** The tax authority's tariff page, as the build set it; empty hides the button. */
export const TARIFF_URL: string = import.meta.env.VITE_QIV_TARIFF_URL ?? '';

export interface PctGuideDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The code in use, when the dialog was opened to pick one. */
  current?: string;
  onPick?(code: string): void;
}

export function PctGuideDialog({ open, onOpenChange, current, onPick }: PctGuideDialogProps) {
  const t = useLookup();
  const [search, setSearch] = useState('');
  const entries = useMemo(() => pctGuideEntries((key) => t(key)), [t]);
  const shown = filterPctGuide(entries, search);
  const medicines = shown.filter((entry) => entry.medicine);
  const items = shown.filter((entry) => !entry.medicine);

  const openTariff = () => {
    shellCalls.openUrl(TARIFF_URL).catch((error: unknown) => toast.error(errorMessage(error, t)));
  };
  const entry = (e: PctGuideEntry) => (
    <li key={e.code} className="flex items-start justify-between gap-3 border-b border-line py-2 last:border-b-0">
      <div className="min-w-0">
        <div className="font-medium">
          <span className="font-mono">{e.dotted}</span> <span className="text-muted">({e.code})</span> {e.title}
        </div>
        <div className="text-muted">{e.examples}</div>
      </div>
      {onPick ? (
        <Button
          size="sm"
          variant="secondary"
          disabled={e.code === current}
          onClick={() => {
            onPick(e.code);
            onOpenChange(false);
          }}
        >
          {e.code === current ? t('fiscal.pctGuide.inUse') : t('fiscal.pctGuide.useCode')}
        </Button>
      ) : null}
    </li>
  );

  return (
    <DialogPanel open={open} onOpenChange={onOpenChange} title={t('fiscal.pctGuide.title')} className="max-w-[720px]">
      <div className="flex flex-col gap-2 text-muted">
        <p>{t('fiscal.pctGuide.intro')}</p>
        <p>{t('fiscal.pctGuide.how')}</p>
        <p>{t('fiscal.pctGuide.synthetic')}</p>
        <p>{t('fiscal.pctGuide.supplements')}</p>
      </div>
      <TextInput
        type="search"
        aria-label={t('fiscal.pctGuide.search')}
        placeholder={t('fiscal.pctGuide.search')}
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      {shown.length === 0 ? <p className="text-muted">{t('fiscal.pctGuide.empty')}</p> : null}
      {medicines.length > 0 ? <ul>{medicines.map(entry)}</ul> : null}
      {items.length > 0 ? (
        <section className="flex flex-col gap-1">
          <h3 className="font-semibold">{t('fiscal.pctGuide.otherItems')}</h3>
          <p className="text-muted">{t('fiscal.pctGuide.otherItemsNote')}</p>
          <ul>{items.map(entry)}</ul>
        </section>
      ) : null}
      <footer className="flex flex-col gap-1 border-t border-line pt-3 text-muted">
        <p>{t('fiscal.pctGuide.source')}</p>
        <p>{t('fiscal.pctGuide.disclaimer')}</p>
        {TARIFF_URL ? (
          <div>
            <Button size="sm" variant="ghost" onClick={openTariff}>
              {t('fiscal.pctGuide.openTariff')}
            </Button>
          </div>
        ) : null}
      </footer>
    </DialogPanel>
  );
}
