// The counter area's screens that load on first use: the pairing screen (only the router names
// it) and the blocked screen of a counter that cannot work.
export { CounterBlockedScreen } from './CounterBlockedScreen';
export { PairPage } from './PairPage';
