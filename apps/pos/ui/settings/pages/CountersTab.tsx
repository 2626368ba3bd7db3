// The counters tab: the devices area's counters page, given the printer form of this feature,
// the close-shift window and open shifts of the selling area, and the users list.
import { listUsers } from '../../auth';
import { CountersPage, type CountersPageParts } from '../../devices/lazy';
import { listShifts } from '../../sell';
import { CloseShiftDialog } from '../../sell/lazy';
import { PrinterForm } from '../printer/PrinterForm';

const parts: CountersPageParts = {
  PrinterForm,
  CloseShiftDialog,
  listOpenShifts: (ctx, limit) => listShifts(ctx, { openOnly: true, limit }),
  listUsers: (ctx) => listUsers(ctx, { includeInactive: true }),
};

export function CountersTab() {
  return <CountersPage parts={parts} />;
}
