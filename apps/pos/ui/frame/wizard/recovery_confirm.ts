// Reading back the recovery code: its groups as shown, and whether the typed ending matches.

/** The code split at its dashes, one group per box. */
export function codeGroups(code: string): string[] {
  return code.split('-').filter((group) => group !== '');
}

export type EndingCheck = 'match' | 'mismatch' | 'incomplete';

export const ENDING_LENGTH = 4;

/** The typed characters against the last four of the code with its dashes removed. */
export function checkCodeEnding(code: string, typed: string): EndingCheck {
  const entered = typed.trim().toUpperCase();
  if (entered.length < ENDING_LENGTH) return 'incomplete';
  const ending = code.replace(/-/g, '').slice(-ENDING_LENGTH).toUpperCase();
  return entered === ending ? 'match' : 'mismatch';
}
