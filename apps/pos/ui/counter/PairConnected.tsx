// What replaces the pairing form once the main PC accepted this PC: whom it is connected to, the
// fingerprint the user confirmed, and Continue, which starts the page again as a counter.
import { CircleCheck } from 'lucide-react';

import type { CounterStatus } from '../kit/store/counter_status';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { Card, CardContent } from '../kit/ui/Card';

export function PairConnected({ status, onContinue }: { status: CounterStatus; onContinue(): void }) {
  const t = useLookup();
  return (
    <Card className="w-full max-w-[560px]">
      <CardContent className="flex flex-col items-center gap-3 pt-8 text-center">
        <CircleCheck aria-hidden="true" size={40} className="text-ok" />
        <p className="font-medium text-ok">{t('counters.pair.connected')}</p>
        <h1 className="text-lg font-semibold tracking-tight">{t('counters.pair.connectedTo', { mainName: status.mainName ?? '' })}</h1>
        <p className="text-muted">
          {t('counters.pair.connectedDetail', { storeName: status.storeName ?? '', deviceName: status.deviceName ?? '' })}
        </p>
        <p className="text-xs text-muted">{t('counters.pair.fingerprint', { fingerprint: status.fingerprint ?? '' })}</p>
        <Button size="lg" className="mt-2" autoFocus onClick={onContinue}>
          {t('common.continue')}
        </Button>
      </CardContent>
    </Card>
  );
}
