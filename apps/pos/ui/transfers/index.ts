// The stock-transfer area's public entry: what other areas may use.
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

// Drafts and sending: the inputs, the permission, the draft's lines, the allocation by earliest
// expiry, the send with its line snapshots, the local cancel and the cancel button's flow, and
// the detail read the screens show a transfer with.
export { costValue } from '../stock';
export { addMedicineToTransfer, type AddMedicineInput, type AddMedicineOutcome } from './drafts/add_medicine';
export { assertCanTransfer } from './drafts/can_transfer';
export { cancelSentTransfer, transferCancelDecision, type TransferCancelDecision } from './drafts/cancel_flow';
export { cancelTransfer, transferCancelBlocker } from './drafts/cancel_transfer';
export { createTransferDraft } from './drafts/create_draft';
export { discardTransferDraft } from './drafts/discard_draft';
export { buildLineSnapshot, readSnapshotParts, type LineSnapshot, type SnapshotParts, type SnapshotProduct } from './drafts/line_snapshot';
export { MAX_TRANSFER_LINES, sendTransfer } from './drafts/send_transfer';
export { suggestTransferBatches, type BatchSuggestion } from './drafts/suggest_batches';
export { loadTransferDetail, type TransferDetail, type TransferDetailLine } from './drafts/transfer_detail';
export {
  MAX_TRANSFER_LINE_QTY,
  TransferDraftInput,
  TransferLineInput,
  type ValidTransferDraftInput,
  type ValidTransferLineInput,
} from './drafts/transfer_inputs';
export { removeTransferLine, setTransferLine } from './drafts/transfer_lines';
export type { StockTransfer, StockTransferLine } from './drafts/transfer_reads';

// Receiving: the payload a claim answers, matching its lines and booking the receipt.
export {
  IncomingPayloadSchema,
  LineDecisionSchema,
  LineSnapshotSchema,
  parseIncomingPayload,
  type IncomingLine,
  type IncomingPayload,
  type LineDecision,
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
