// "{{name}}'s printer": the printer settings form of that PC, with the bill-only choice. Another
// PC takes the new settings when it next reconnects or someone signs in there.
import { toast } from 'sonner';

import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel } from '../../kit/ui/Dialog';
import type { CountersPageParts } from './counters_parts';
import type { DeviceWindowProps } from './RenameDeviceDialog';

export function DevicePrinterDialog({ device, onClose, onSaved, PrinterForm }: DeviceWindowProps & Pick<CountersPageParts, 'PrinterForm'>) {
  const t = useLookup();
  const thisDeviceId = useAppStore((s) => s.ctx?.deviceId ?? '');
  return (
    <DialogPanel
      open={device !== null}
      onOpenChange={(open) => !open && onClose()}
      title={t('counters.page.printerLabel', { name: device?.name ?? '' })}
      className="max-w-[560px]"
    >
      {device !== null ? (
        <PrinterForm
          key={device.id}
          device={device}
          submitLabel={t('common.save')}
          billOnlyOption
          onCancel={onClose}
          onSaved={() => {
            toast.success(device.id === thisDeviceId ? t('common.saved') : t('counters.windows.printerSavedOther', { name: device.name }));
            onSaved();
          }}
        />
      ) : null}
    </DialogPanel>
  );
}
