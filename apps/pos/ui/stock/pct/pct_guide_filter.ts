// The code guide's search: an entry stays when every word of the search occurs somewhere in its
// code, dotted code, title and examples. Pure, so the dialog only renders what this keeps.
import { formatPctCode, ITEM_PCT_CODES, MEDICINE_PCT_CODES } from './pct_codes';

export interface PctGuideEntry {
  code: string;
  dotted: string;
  title: string;
  examples: string;
  medicine: boolean;
}

/** Every code of the guide, medicines first, with its texts from `text` (a catalogue lookup). */
export function pctGuideEntries(text: (key: string) => string): PctGuideEntry[] {
  const entry = (code: string, medicine: boolean): PctGuideEntry => ({
    code,
    dotted: formatPctCode(code),
    title: text(`fiscal.pctGuide.codes.${code}.title`),
    examples: text(`fiscal.pctGuide.codes.${code}.examples`),
    medicine,
  });
  return [...MEDICINE_PCT_CODES.map((code) => entry(code, true)), ...ITEM_PCT_CODES.map((code) => entry(code, false))];
}

export function filterPctGuide(entries: readonly PctGuideEntry[], search: string): PctGuideEntry[] {
  const words = search.toLowerCase().split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return [...entries];
  return entries.filter((entry) => {
    const haystack = [entry.code, entry.dotted, entry.title, entry.examples].join(' ').toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
}
