// Claiming a transfer in the cloud before it is received, and telling the cloud it is complete
// once the receipt is booked. A completion that cannot reach the cloud leaves the receipt
// standing; the transfer sync finishes it later.
import { DomainError, DomainErrorCode, nativeCommands, serviceReply, ServiceCallError } from '../../data';
import { announceTransfersChanged } from '../lists/transfers_changed';
import { parseIncomingPayload, type IncomingPayload } from './incoming_payload';

export const CLAIM_MISMATCH_TEXT = 'claimed payload does not match the transfer';

/** The transfer's payload once this branch holds the claim. */
export async function claimTransfer(transferId: string): Promise<IncomingPayload> {
  const answer = await serviceReply(nativeCommands.transferClaim(transferId));
  const parsed = parseIncomingPayload(answer);
  if (!parsed.ok) throw new DomainError(DomainErrorCode.VALIDATION, parsed.message);
  if (parsed.payload.id !== transferId) throw new DomainError(DomainErrorCode.VALIDATION, CLAIM_MISMATCH_TEXT, { transferId });
  return parsed.payload;
}

export interface CompletedReceipt {
  transferId: string;
  totalCostReceived: number;
  totalCostLost: number;
}

/**
 * Tells the cloud; "offline" when it cannot be reached. After a failed first completion a sync
 * is woken so that the transfer sync retries it from the local receipt. The area's event is
 * sent either way.
 */
export async function completeReceipt(receipt: CompletedReceipt, { wakeSyncOnFailure }: { wakeSyncOnFailure: boolean }): Promise<'confirmed' | 'offline'> {
  try {
    await serviceReply(
      nativeCommands.transferComplete(receipt.transferId, { totalCostReceived: receipt.totalCostReceived, totalCostLost: receipt.totalCostLost }),
    );
    return 'confirmed';
  } catch (failure) {
    if (wakeSyncOnFailure) nativeCommands.cloudSyncNow().catch(() => {});
    if (failure instanceof ServiceCallError && failure.code === 'CLOUD_OFFLINE') return 'offline';
    throw failure;
  } finally {
    announceTransfersChanged();
  }
}
