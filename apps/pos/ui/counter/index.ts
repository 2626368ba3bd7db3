// The counter-link area's public entry: what other areas may use.
export { usePollCounterLink, useCounterReconnect } from './counter_link';
