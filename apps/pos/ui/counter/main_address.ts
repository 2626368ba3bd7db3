// The rule for a main PC's address as a person types it: a host name or IPv4 address, optionally
// with a port. Brackets, schemes and paths are refused before any request; the port's range is
// the LAN client's to check.
export const MAIN_ADDRESS_PATTERN = /^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,252})(?::\d{1,5})?$/;

/** The text shown under an address input whose value breaks the rule. */
export const ADDRESS_INVALID_KEY = 'counters.pair.addressInvalid';

/** The trimmed address, or null when it breaks the rule. */
export function readMainAddress(text: string): string | null {
  const address = text.trim();
  return MAIN_ADDRESS_PATTERN.test(address) ? address : null;
}
