// How a field for a whole number reads its text. A text with anything but digits is never cut
// down to its digits ("-5" is not 5, "2.5" is not 25): the field refuses it as it stands and
// asks for a whole number, and whatever the number sets keeps its last value meanwhile.
export type WholeText = { kind: 'empty' } | { kind: 'notWhole' } | { kind: 'digits'; value: number };

export function readWholeText(text: string): WholeText {
  if (text === '') return { kind: 'empty' };
  return /^\d+$/.test(text) ? { kind: 'digits', value: Number(text) } : { kind: 'notWhole' };
}
