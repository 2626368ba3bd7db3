// What the salt picker's list offers for the typed text: the suggestions not yet chosen, then
// the typed name as a new salt when it is long enough and not offered or chosen already. Pure.
import type { SaltSuggestion } from '../search/suggest_salts';

export type SaltOption = { kind: 'suggestion'; suggestion: SaltSuggestion } | { kind: 'new'; name: string };

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function saltOptions(typed: string, suggestions: readonly SaltSuggestion[], chosen: readonly string[]): SaltOption[] {
  const open = suggestions.filter((s) => !chosen.some((name) => same(name, s.name)));
  const options: SaltOption[] = open.map((suggestion) => ({ kind: 'suggestion', suggestion }));
  const name = typed.trim();
  const known = open.some((s) => same(s.name, name)) || chosen.some((c) => same(c, name));
  if (name.length >= 2 && !known) options.push({ kind: 'new', name });
  return options;
}
