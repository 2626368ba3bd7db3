// "Your shift is on another PC": the user's open shift belongs to another PC's drawer, so it
// is closed there (or by the owner); "Check again" looks once more.
import { formatDateTime } from '../../kit/format';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import { useLookup } from '../../kit/translate/use_lookup';

export interface ShiftElsewhereScreenProps {
  /** The other PC's name, or null when it is not known. */
  deviceName: string | null;
  openedAt: number;
  checking: boolean;
  onCheckAgain(): void;
}

export function ShiftElsewhereScreen({ deviceName, openedAt, checking, onCheckAgain }: ShiftElsewhereScreenProps) {
  const t = useLookup();
  return (
    <div className="flex min-h-full items-center justify-center p-6">
      <Card className="w-full max-w-[400px]">
        <CardHeader>
          <CardTitle>{t('shift.elsewhere.title')}</CardTitle>
          <CardDescription>
            {t('shift.elsewhere.text', { name: deviceName ?? t('shift.elsewhere.anotherPc') })}
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col items-start gap-4">
          <p className="text-muted">{t('shift.opened', { when: formatDateTime(openedAt) })}</p>
          <Button variant="secondary" loading={checking} onClick={onCheckAgain}>
            {t('shift.checkAgain')}
          </Button>
        </CardContent>
      </Card>
    </div>
  );
}
