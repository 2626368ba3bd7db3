// "Rename {{name}}": the PC's new name. A refused name shows under the field, any other
// failure above the buttons; the window stays open while it saves.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useStepAction } from '../../kit/forms/use_step_action';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { TextField } from '../../kit/ui/TextField';
import { renameDevice } from '../device_changes';
import type { DeviceRow } from '../devices';

export interface DeviceWindowProps {
  device: DeviceRow | null;
  onClose(): void;
  onSaved(): void;
}

export function RenameDeviceDialog({ device, onClose, onSaved }: DeviceWindowProps) {
  const t = useLookup();
  const [saving, setSaving] = useState(false);
  return (
    <DialogPanel
      open={device !== null}
      onOpenChange={(open) => !open && !saving && onClose()}
      title={t('counters.windows.renameTitle', { name: device?.name ?? '' })}
      description={t('counters.windows.renameText')}
    >
      {device !== null ? <RenameForm key={device.id} device={device} onSaving={setSaving} onCancel={onClose} onSaved={onSaved} /> : null}
    </DialogPanel>
  );
}

function RenameForm({ device, onSaving, onCancel, onSaved }: { device: DeviceRow; onSaving(busy: boolean): void; onCancel(): void; onSaved(): void }) {
  const t = useLookup();
  const [name, setName] = useState(device.name);
  const [fieldError, setFieldError] = useState<string | undefined>(undefined);
  const [formError, setFormError] = useState<string | null>(null);
  const action = useStepAction();
  // The window may not close while a save runs; closing it after the save unmounts this form.
  useEffect(() => {
    onSaving(action.busy);
    return () => onSaving(false);
  }, [action.busy, onSaving]);

  const save = (e: FormEvent) => {
    e.preventDefault();
    void action.run(async () => {
      setFieldError(undefined);
      setFormError(null);
      try {
        const { ctx, user } = requireSignedIn();
        await renameDevice(ctx, user, device.id, name);
        toast.success(t('common.saved'));
        onSaved();
      } catch (failure) {
        const placed = placeFailure(failure, ['name'], t);
        setFieldError(placed.fieldErrors.name);
        setFormError(placed.formError);
      }
    });
  };

  return (
    <form onSubmit={save} noValidate className="flex flex-col gap-4">
      <TextField
        id="device-name"
        label={t('counters.windows.name')}
        value={name}
        maxLength={40}
        autoFocus
        onValue={(v) => {
          setName(v);
          setFieldError(undefined);
        }}
        error={fieldError}
      />
      <FormError text={formError} />
      <SaveCancelActions onCancel={onCancel} saving={action.busy} />
    </form>
  );
}
