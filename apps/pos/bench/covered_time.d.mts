export function coveredTime(spans: readonly { start: number; end: number }[]): number;
