// The body of a command call through the serve host's channel: the JSON text of its arguments,
// exactly what JSON.stringify writes. A long list at the top level that holds only integers
// 0–255 (a file's bytes, as save_file and print_raw send them) is written digit by digit into a
// buffer of ASCII: JSON.stringify spends several times as long on the two million numbers of a
// large export. A long body goes as a Blob of those parts: Chromium hands a long text body to
// its network process several times slower than the same bytes in a Blob (the 6 MB body of a
// large export's save_file: 2.0–4.0 s against 0.65–1.2 s to the same local server, on a busy
// machine), and the digits never become a string on the way.

/** Lists shorter than this are left to JSON.stringify: looking at them would cost more than it saves. */
const BYTE_LIST_MIN = 4096;
/** A body this long or longer goes as a Blob. */
const BLOB_BODY_MIN = 1 << 20;
const DIGIT_0 = 0x30;
const COMMA = 0x2c;

/**
 * The list's text as ASCII when every item is an integer 0–255 (-0 is written "0", as
 * JSON.stringify does); null otherwise.
 */
function byteListAscii(list: readonly unknown[]): Uint8Array<ArrayBuffer> | null {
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
  return out.subarray(0, n);
}

export function argumentsBody(args: Record<string, unknown>): string | Blob {
  const entries = Object.entries(args);
  if (!entries.some(([, value]) => Array.isArray(value) && value.length >= BYTE_LIST_MIN)) {
    const text = JSON.stringify(args);
    return text.length >= BLOB_BODY_MIN ? new Blob([text]) : text;
  }
  const parts: (string | Uint8Array<ArrayBuffer>)[] = [];
  for (const [key, value] of entries) {
    const text = (Array.isArray(value) && value.length >= BYTE_LIST_MIN ? byteListAscii(value) : null) ?? (JSON.stringify(value) as string | undefined);
    // JSON.stringify leaves out members it cannot write (undefined, functions, symbols).
    if (text === undefined) continue;
    parts.push(`${parts.length === 0 ? '{' : ','}${JSON.stringify(key)}:`, text);
  }
  parts.push(parts.length === 0 ? '{}' : '}');
  return new Blob(parts);
}
