// The stock-transfer area's public entry: what other areas may use.
export { countIncomingTransfers } from './incoming_count';
export { readCachedBranches, type Branch, type CachedBranches } from './cached_branches';
export { receivedLossOf, stockInTransit, transfersInUse, type StockInTransit } from './transfer_figures';
