// The shifts still open in the shop, each with its cashier, its PC and when it opened, and
// "Close shift" for one its cashier cannot close at that PC.
import { formatDateTime } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card } from '../../kit/ui/Card';
import type { DeviceRow } from '../devices';
import type { OpenShift } from './counters_parts';

export interface OpenShiftsListProps {
  shifts: readonly OpenShift[];
  devices: readonly DeviceRow[];
  onClose(shift: OpenShift): void;
}

export function OpenShiftsList({ shifts, devices, onClose }: OpenShiftsListProps) {
  const t = useLookup();
  if (shifts.length === 0) return null;
  return (
    <section className="flex flex-col gap-2" aria-labelledby="open-shifts-title">
      <h3 id="open-shifts-title" className="font-semibold">
        {t('counters.page.openShifts')}
      </h3>
      <p className="text-muted">{t('counters.page.openShiftsText')}</p>
      <Card>
        <ul className="divide-y divide-line">
          {shifts.map((shift) => (
            <li key={shift.id} className="flex items-center justify-between gap-3 px-4 py-3">
              <div className="flex flex-col">
                <span className="font-medium">{shift.userName}</span>
                <span className="text-muted">
                  {t('counters.page.shiftLine', {
                    device: devices.find((d) => d.id === shift.deviceId)?.name ?? '-',
                    when: formatDateTime(shift.openedAt),
                  })}
                </span>
              </div>
              <Button variant="secondary" size="sm" aria-label={t('counters.page.closeShiftLabel', { name: shift.userName })} onClick={() => onClose(shift)}>
                {t('counters.page.closeShift')}
              </Button>
            </li>
          ))}
        </ul>
      </Card>
    </section>
  );
}
