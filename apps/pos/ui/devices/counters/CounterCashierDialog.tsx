// "Cashier of {{name}}": anyone, or the one active cashier who may sign in on this counter.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useStepAction } from '../../kit/forms/use_step_action';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { assignCounterCashier } from '../device_changes';
import type { DeviceRow } from '../devices';
import type { ScreenUser } from './counters_parts';
import type { DeviceWindowProps } from './RenameDeviceDialog';

const ANYONE = '';

export function CounterCashierDialog({ device, users, onClose, onSaved }: DeviceWindowProps & { users: readonly ScreenUser[] }) {
  const t = useLookup();
  const [saving, setSaving] = useState(false);
  return (
    <DialogPanel
      open={device !== null}
      onOpenChange={(open) => !open && !saving && onClose()}
      title={t('counters.windows.cashierTitle', { name: device?.name ?? '' })}
      description={t('counters.windows.cashierText')}
    >
      {device !== null ? (
        <CashierForm key={device.id} device={device} users={users} onSaving={setSaving} onCancel={onClose} onSaved={onSaved} />
      ) : null}
    </DialogPanel>
  );
}

interface CashierFormProps {
  device: DeviceRow;
  users: readonly ScreenUser[];
  onSaving(busy: boolean): void;
  onCancel(): void;
  onSaved(): void;
}

function CashierForm({ device, users, onSaving, onCancel, onSaved }: CashierFormProps) {
  const t = useLookup();
  const cashiers = users.filter((u) => u.role === 'cashier' && u.isActive);
  const [choice, setChoice] = useState(device.assignedUserId ?? ANYONE);
  const action = useStepAction();
  // The window may not close while a save runs; closing it after the save unmounts this form.
  useEffect(() => {
    onSaving(action.busy);
    return () => onSaving(false);
  }, [action.busy, onSaving]);

  const save = (e: FormEvent) => {
    e.preventDefault();
    void action.run(async () => {
      const { ctx, user } = requireSignedIn();
      await assignCounterCashier(ctx, user, device.id, choice === ANYONE ? null : choice);
      toast.success(t('counters.windows.cashierSaved', { name: device.name }));
      onSaved();
    });
  };

  return (
    <form onSubmit={save} noValidate className="flex flex-col gap-4">
      <Field id="counter-cashier" label={t('counters.windows.cashier')}>
        <SelectBox id="counter-cashier" value={choice} onChange={(e) => setChoice(e.target.value)}>
          <option value={ANYONE}>{t('counters.windows.anyone')}</option>
          {cashiers.map((u) => (
            <option key={u.id} value={u.id}>
              {u.name}
            </option>
          ))}
        </SelectBox>
      </Field>
      <FormError text={action.failure === null ? null : errorMessage(action.failure, t)} />
      <SaveCancelActions onCancel={onCancel} saving={action.busy} />
    </form>
  );
}
