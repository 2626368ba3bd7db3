// The counter area's screens that load on first use: only the router names this file.
export { PairPage } from './PairPage';
