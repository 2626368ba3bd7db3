// ESC/POS bytes for receipt printers: a short slip of key/value rows (the printer form's test
// slip) and the cash-drawer kick on its own. Receipt printers take a single-byte code page, so
// any character outside printable ASCII prints as "?" rather than as stray glyphs.

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;

const INIT = [ESC, 0x40];
const ALIGN_LEFT = [ESC, 0x61, 0];
const ALIGN_CENTRE = [ESC, 0x61, 1];
const BOLD_ON = [ESC, 0x45, 1];
const BOLD_OFF = [ESC, 0x45, 0];
/** Feed and partial cut. */
const CUT = [GS, 0x56, 66, 0];
/** Pulse on drawer pin 2: 25 × 2 ms on, 250 × 2 ms off. */
const DRAWER_KICK = [ESC, 0x70, 0, 25, 250];

export interface SlipOptions {
  /** Paper width in millimetres; anything but 58 prints as 80 mm. */
  width: number;
  openDrawer: boolean;
  footer?: string;
}

/** Characters per line: 32 on 58 mm paper, 48 on 80 mm. */
function slipColumns(width: number): number {
  return width === 58 ? 32 : 48;
}

function textBytes(text: string): number[] {
  return Array.from(text, (ch) => {
    const code = ch.codePointAt(0) ?? 0x3f;
    return code >= 0x20 && code <= 0x7e ? code : 0x3f;
  });
}

function line(text: string): number[] {
  return [...textBytes(text), LF];
}

/**
 * One row with its value set against the right edge. A row too long for one line keeps every
 * character: the key goes on its own line and the value, right-aligned, on the next.
 */
function rowLines(key: string, value: string, columns: number): string[] {
  if (key.length + 1 + value.length <= columns) {
    return [key + ' '.repeat(columns - key.length - value.length) + value];
  }
  const valueLine = value.length >= columns ? value : ' '.repeat(columns - value.length) + value;
  return [key, valueLine];
}

export function renderSlipEscPos(
  title: string,
  rows: readonly (readonly [string, string])[],
  { width, openDrawer, footer }: SlipOptions,
): Uint8Array {
  const columns = slipColumns(width);
  const rule = line('-'.repeat(columns));
  const bytes: number[] = [...INIT, ...ALIGN_CENTRE, ...BOLD_ON, ...line(title), ...BOLD_OFF, ...ALIGN_LEFT, ...rule];
  for (const [key, value] of rows) {
    for (const text of rowLines(key, value, columns)) bytes.push(...line(text));
  }
  bytes.push(...rule);
  if (footer !== undefined && footer !== '') bytes.push(...ALIGN_CENTRE, ...line(footer), ...ALIGN_LEFT);
  bytes.push(LF, LF, LF, ...CUT);
  if (openDrawer) bytes.push(...DRAWER_KICK);
  return Uint8Array.from(bytes);
}

/** Opens the cash drawer and prints nothing. */
export function drawerKickBytes(): Uint8Array {
  return Uint8Array.from([...INIT, ...DRAWER_KICK]);
}
