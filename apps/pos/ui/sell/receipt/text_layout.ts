// Text laid out in a receipt printer's fixed columns: how many the paper holds, words wrapped
// to a width, and a label set against a value at the right edge. Every text is folded first,
// so a width counts printed characters.
import { toReceiptAscii } from './receipt_ascii';

/** Characters per line in the default font: 32 on 58 mm paper, 48 on 80 mm and anything else. */
export function receiptColumns(width: number): number {
  return width === 58 ? 32 : 48;
}

/**
 * Lines of at most `width` characters, words kept whole where they fit; a word longer than a
 * line is cut into line-wide pieces. A blank text gives no lines.
 */
export function wrapWords(text: string, width: number): string[] {
  const lines: string[] = [];
  let current = '';
  for (const word of toReceiptAscii(text).split(/\s+/)) {
    if (word === '') continue;
    if (word.length > width) {
      if (current !== '') lines.push(current);
      for (let at = 0; at < word.length; at += width) lines.push(word.slice(at, at + width));
      current = '';
    } else if (current === '') {
      current = word;
    } else if (current.length + 1 + word.length <= width) {
      current += ` ${word}`;
    } else {
      lines.push(current);
      current = word;
    }
  }
  if (current !== '') lines.push(current);
  return lines;
}

/**
 * `left` and `right` on one line of `width`, the gap filled with spaces. When they do not fit,
 * the label is cut: an amount or a date must never lose a digit.
 */
export function padBetween(left: string, right: string, width: number): string {
  const l = toReceiptAscii(left);
  const r = toReceiptAscii(right);
  const gap = width - l.length - r.length;
  if (gap >= 1) return l + ' '.repeat(gap) + r;
  return `${l.slice(0, Math.max(0, width - r.length - 1))} ${r}`;
}
