// The selling screen's top bar: the search box, held sales with their count, returns, recent
// sales, the live sales screen where the user may see it, a missed sale and closing the shift.
import { Clock } from 'lucide-react';
import type { ReactNode } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { SellSearchBox, type SellSearchBoxProps } from '../sellable/SellSearchBox';

export interface SellTopBarProps extends SellSearchBoxProps {
  heldCount: number;
  locked: boolean;
  liveSalesButton: ReactNode;
  closeShiftButton: ReactNode;
  onHeld(): void;
  onReturns(): void;
  onRecent(): void;
  onMissedSale(text: string): void;
}

export function SellTopBar(props: SellTopBarProps) {
  const t = useLookup();
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-line bg-surface px-5 py-3">
      <div className="min-w-[320px] flex-1" data-testid="sell-search">
        <SellSearchBox onAdd={props.onAdd} onCodeFound={props.onCodeFound} onUnknownCode={props.onUnknownCode} onMissedSale={props.onMissedSale} />
      </div>
      <Button variant="secondary" disabled={props.locked} onClick={props.onHeld}>
        {`${t('sell.topBar.held')} (${props.heldCount})`}
      </Button>
      <Button variant="secondary" onClick={props.onReturns}>
        {t('sell.topBar.returns')}
      </Button>
      <Button variant="ghost" aria-label={t('sell.topBar.recent')} title={t('sell.topBar.recent')} onClick={props.onRecent}>
        <Clock size={16} />
      </Button>
      {props.liveSalesButton}
      <Button variant="ghost" onClick={() => props.onMissedSale('')}>
        {t('sell.topBar.missed')}
      </Button>
      {props.closeShiftButton}
    </div>
  );
}
