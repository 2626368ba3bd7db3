// What a text field keeps of typed text, by its input mode.

export function filterInput(value: string, mode: string | undefined, uppercase = false): string {
  let out = value;
  if (mode === 'numeric') {
    out = out.replace(/\D/g, '');
  } else if (mode === 'decimal') {
    const kept = out.replace(/[^\d.]/g, '');
    const point = kept.indexOf('.');
    out = point < 0 ? kept : kept.slice(0, point + 1) + kept.slice(point + 1).replace(/\./g, '');
  } else if (mode === 'tel') {
    out = out.replace(/[^\d+\-() ]/g, '');
  }
  return uppercase ? out.toUpperCase() : out;
}
