// The JSON text of a command's arguments as the serve host's channel sends them: exactly what
// JSON.stringify writes. A long list at the top level that holds only integers 0–255 (a file's
// bytes, as save_file and print_raw send them) is written digit by digit into one buffer:
// JSON.stringify spends several times as long on the two million numbers of a large export.

/** Lists shorter than this are left to JSON.stringify: looking at them would cost more than it saves. */
const BYTE_LIST_MIN = 4096;
const DIGIT_0 = 0x30;
const COMMA = 0x2c;
const ascii = new TextDecoder();

/**
 * The list's text when every item is an integer 0–255 (-0 is written "0", as JSON.stringify
 * does); null otherwise. The digits go into one buffer of ASCII, read as text once: a string of
 * each byte joined by commas costs as much as JSON.stringify in some engines.
 */
function byteListText(list: readonly unknown[]): string | null {
  // "[", at most three digits and a comma for each item, "]".
  const out = new Uint8Array(list.length * 4 + 2);
  let n = 0;
  out[n++] = 0x5b;
  for (let i = 0; i < list.length; i += 1) {
    const item = list[i];
    if (typeof item !== 'number' || !(item >= 0 && item <= 255) || item !== Math.floor(item)) return null;
    if (i > 0) out[n++] = COMMA;
    if (item >= 100) out[n++] = DIGIT_0 + Math.floor(item / 100);
    if (item >= 10) out[n++] = DIGIT_0 + (Math.floor(item / 10) % 10);
    out[n++] = DIGIT_0 + (item % 10);
  }
  out[n++] = 0x5d;
  return ascii.decode(out.subarray(0, n));
}

export function argumentsText(args: Record<string, unknown>): string {
  const entries = Object.entries(args);
  if (!entries.some(([, value]) => Array.isArray(value) && value.length >= BYTE_LIST_MIN)) return JSON.stringify(args);
  const members: string[] = [];
  for (const [key, value] of entries) {
    const text = (Array.isArray(value) && value.length >= BYTE_LIST_MIN ? byteListText(value) : null) ?? (JSON.stringify(value) as string | undefined);
    // JSON.stringify leaves out members it cannot write (undefined, functions, symbols).
    if (text !== undefined) members.push(`${JSON.stringify(key)}:${text}`);
  }
  return `{${members.join(',')}}`;
}
