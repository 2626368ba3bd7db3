// The counter-link area's public entry: what other areas may use.
export { usePollCounterLink, useCounterReconnect } from './counter_link';
export { MAIN_ADDRESS_PATTERN, ADDRESS_INVALID_KEY, readMainAddress } from './main_address';
export { MovedMainForm } from './MovedMainForm';
export { secondsUntil } from './seconds_until';
export { parseVersionMismatch, type VersionMismatch } from './version_mismatch';
export { pairFormSchema, PAIR_ERROR_FIELDS } from './pair_form_rules';
