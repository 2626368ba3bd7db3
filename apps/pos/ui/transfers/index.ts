// The stock-transfer area's public entry: what other areas may use.
export { assertCanTransfer } from './can_transfer';
export { readCachedBranches, type Branch, type CachedBranches } from './cached_branches';
export {
  hasTransferHistory,
  inTransitCost,
  receivedLossOf,
  receivedShortCost,
  stockInTransit,
  transfersInUse,
  type StockInTransit,
} from './transfer_figures';

// Receiving: the payload a claim answers, matching its lines and booking the receipt.
export {
  IncomingPayloadSchema,
  LineDecisionSchema,
  LineSnapshotSchema,
  parseIncomingPayload,
  type IncomingLine,
  type IncomingPayload,
  type LineDecision,
  type LineSnapshot,
} from './receive/incoming_payload';
export { baseUnitNameOf, nameKey, strengthKey, unitsCompatible } from './receive/name_keys';
export type { LineProposal, MatchedBy, ProductChoice } from './receive/line_proposal';
export { matchIncomingLines, matchManualProduct } from './receive/match_lines';
export { receiveTransfer, type ReceiptTotals, type TransferReceipt } from './receive/receive_transfer';

// The lists, the badge, the gate and the window event.
export {
  countTransfers,
  listIncoming,
  listTransfers,
  OUTGOING_PAGE_SIZE,
  type IncomingEntry,
  type ListTransfersOptions,
  type OutgoingEntry,
  type TransferDirection,
} from './lists/transfer_lists';
export {
  buildIncomingRows,
  countIncomingBadge,
  loadIncomingRows,
  readInboxEntries,
  type InboxEntry,
  type IncomingRow,
  type IncomingState,
} from './lists/incoming_rows';
export { announceTransfersChanged, LIST_REFRESH_MS, TRANSFER_BADGE_POLL_MS, TRANSFERS_CHANGED_EVENT } from './lists/transfers_changed';
export { useIncomingTransferBadge } from './lists/use_incoming_badge';
export { useTransfersGate, type TransfersGate } from './lists/transfers_gate';
