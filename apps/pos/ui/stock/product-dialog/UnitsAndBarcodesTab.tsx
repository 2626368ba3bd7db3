export function UnitsAndBarcodesTab(_props: { detail: unknown; onChanged(): void }) {
  return null;
}
