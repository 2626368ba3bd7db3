// The counter problems that only pairing again can cure; the pairing screen lets such a counter in.
export const REPAIR_LAN_CODES: ReadonlySet<string> = new Set(['LAN_REVOKED', 'LAN_NOT_PAIRED', 'LAN_WRONG_SERVER']);
