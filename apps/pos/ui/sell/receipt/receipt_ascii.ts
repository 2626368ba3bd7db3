// Receipt printers are driven in their default single-byte font, so every text that reaches
// one is folded to printable ASCII first: the punctuation shops type or paste gets its plain
// twin, accents are split off and dropped, and everything else (control bytes from user text,
// line breaks, other scripts, emoji) vanishes rather than printing as stray glyphs or commands.

const PRINTABLE_ASCII = /^[\x20-\x7E]*$/;

/** The folded text; nothing outside U+0020–U+007E survives. */
export function toReceiptAscii(text: string): string {
  // Most receipt text is plain already, and each line is folded more than once on its way out.
  if (PRINTABLE_ASCII.test(text)) return text;
  return text
    .replace(/[\u2018\u2019]/g, "'")
    .replace(/[\u201C\u201D]/g, '"')
    .replace(/[\u2013\u2014\u2212]/g, '-')
    .replace(/\u00B7/g, '-')
    .replace(/\u2026/g, '...')
    .normalize('NFKD')
    .replace(/[^\x20-\x7E]/g, '');
}
