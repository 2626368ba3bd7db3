// A PC's receipt printer: which printer, paper width, cash drawer, printing after each sale and,
// where offered, whether the PC only makes bills. It edits this PC (its printers are listed and
// can be tried with a test slip) or, given another PC's row, that PC by name only. Used by the
// printer page, the set-up wizard and My preferences; it reads the context and the session
// from the AppStore.
import type { ReactNode } from 'react';

import type { DeviceRow } from '../../devices';
import { useAppStore } from '../../kit/store/app_store';
import { OtherPcPrinterForm } from './OtherPcPrinterForm';
import { ThisPcPrinterForm } from './ThisPcPrinterForm';

export interface PrinterFormProps {
  submitLabel: string;
  onSaved?(): void | Promise<void>;
  onCancel?(): void;
  /** Leaves out "Open drawer now" (My preferences). */
  hideOpenDrawer?: boolean;
  /** Extra buttons beside the submit button (the wizard's "Back" and "Skip for now"). */
  secondary?: ReactNode;
  /** Offers "This PC only makes bills" (never on a counter, nor to a user who may not change it). */
  billOnlyOption?: boolean;
  /** Another PC's row to edit instead of this PC's printer. */
  device?: DeviceRow;
}

export function PrinterForm({ device, hideOpenDrawer, ...common }: PrinterFormProps) {
  const ctx = useAppStore((s) => s.ctx);
  // This PC's own row edits this PC, as does any row before the boot has a context.
  if (device !== undefined && ctx !== null && device.id !== ctx.deviceId) return <OtherPcPrinterForm device={device} {...common} />;
  return <ThisPcPrinterForm hideOpenDrawer={hideOpenDrawer} {...common} />;
}
