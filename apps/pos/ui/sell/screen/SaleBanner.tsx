// The last completed sale: its number and total, the change to hand back, what went wrong with
// its receipt, and the reprints (Ctrl P for the receipt, "A4" for a page).
import { X } from 'lucide-react';

import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import type { ReprintFormat } from './use_sale_flow';
import type { SaleBannerState } from './sale_banner';

export interface SaleBannerProps {
  banner: SaleBannerState;
  onReprint(format: ReprintFormat): void;
  onClose(): void;
}

export function SaleBanner({ banner, onReprint, onClose }: SaleBannerProps) {
  const t = useLookup();
  return (
    <section role="status" data-testid="sale-banner" className="flex flex-wrap items-center gap-x-6 gap-y-2 border-b border-line bg-surface-2 px-5 py-3">
      <div className="flex flex-col gap-0.5">
        <p className="font-semibold">{t('sell.banner.completed', { invoice: banner.invoiceNo, total: formatRupees(banner.total) })}</p>
        {banner.receipt === null ? <p className="text-xs text-danger">{t('sell.banner.receiptMissing')}</p> : null}
        {banner.printFailed ? <p className="text-xs text-danger">{t('sell.banner.printFailed')}</p> : null}
      </div>
      {banner.change > 0 ? (
        <p className="flex items-baseline gap-2">
          <span className="text-muted">{t('sell.banner.changeDue')}</span>
          <span className="text-lg font-semibold tabular-nums">{formatRupees(banner.change)}</span>
        </p>
      ) : null}
      <div className="ml-auto flex items-center gap-2">
        <Button variant="secondary" size="sm" kbd="Ctrl P" onClick={() => onReprint('escpos')}>
          {t('sell.banner.reprint')}
        </Button>
        <Button variant="secondary" size="sm" onClick={() => onReprint('a4')}>
          {t('sell.banner.a4')}
        </Button>
        <button type="button" aria-label={t('common.close')} className="flex size-7 items-center justify-center rounded-md text-muted hover:bg-surface" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
    </section>
  );
}
