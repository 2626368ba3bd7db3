// ESC/POS bytes for receipt printers: a short slip of key/value rows (the printer form's test
// slip) and the cash-drawer kick on its own. Rows keep their value whole and cut the label when
// the paper is too narrow; text is folded to ASCII like every receipt.
import { EscPosBuilder, ESC, GS, LF } from './escpos_builder';
import { padBetween, receiptColumns } from './text_layout';

/** Pulse on drawer pin 2: 25 × 2 ms on, 250 × 2 ms off. */
const DRAWER_KICK = [ESC, 112, 0, 25, 250];

export interface SlipOptions {
  /** Paper width in millimetres; anything but 58 prints as 80 mm. */
  width: number;
  openDrawer: boolean;
  footer?: string;
}

export function renderSlipEscPos(
  title: string,
  rows: readonly (readonly [string, string])[],
  { width, openDrawer, footer }: SlipOptions,
): Uint8Array {
  const n = receiptColumns(width);
  const rule = '-'.repeat(n);
  const b = new EscPosBuilder().raw(ESC, 64).align('center').bold(true).line(title).bold(false).align('left').line(rule);
  for (const [label, value] of rows) b.line(padBetween(label, value, n));
  b.line(rule);
  if (footer !== undefined && footer !== '') b.align('center').line(footer);
  b.raw(LF, LF, LF, GS, 86, 66, 0);
  if (openDrawer) b.raw(...DRAWER_KICK);
  return b.toBytes();
}

/** Opens the cash drawer and prints nothing. */
export function drawerKickBytes(): Uint8Array {
  return new EscPosBuilder().raw(ESC, 64, ...DRAWER_KICK).toBytes();
}
