// The selling area's public entry: what other areas may use.
export { drawerKickBytes, renderSlipEscPos, type SlipOptions } from './escpos';
export {
  apportionRupees,
  apportionSigned,
  includedTax,
  isWholeRupees,
  parseWholeRupees,
  percentInRupees,
  ratioToRupees,
  roundToRupee,
} from './money';
export { wholeRupeeAmount } from './whole_rupee_amount';
// Shifts: the store's switch, a user's open shift and the check of cash-moving documents, opening, summary and closing.
export { closeShift, type CloseShiftInput } from './shifts/close_shift';
export { openShift, type OpenShiftInput } from './shifts/open_shift';
export { requireOpenShift } from './shifts/require_open_shift';
export { assertShiftOnThisDevice, isShiftOnThisDevice, shiftDeviceName } from './shifts/shift_device';
export { findOpenShift, listShifts, usesShifts, type ListShiftsOptions, type Shift, type ShiftListEntry } from './shifts/shift_reads';
export { summarizeShift, type ShiftAccountFigures, type ShiftExpense, type ShiftSummary } from './shifts/shift_summary';
