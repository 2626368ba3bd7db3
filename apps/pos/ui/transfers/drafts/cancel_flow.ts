// The cancel button's flow. A transfer the cloud may already hold is cancelled in the cloud
// first, so that the other branch cannot claim it while the stock comes back here; one never
// offered is cancelled here alone. The decision is taken from the transfer as it is now, read
// again when the button is pressed.
import { DomainError, DomainErrorCode, isDomainError, nativeCommands, serviceReply, ServiceCallError, type DomainContext } from '../../data';
import { errorCodeText } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import { assertCanTransfer } from './can_transfer';
import { cancelTransfer } from './cancel_transfer';
import { loadTransferDetail } from './transfer_detail';
import type { StockTransfer } from './transfer_reads';

export type TransferCancelDecision =
  | { allowed: true; step: 'local' | 'cloud' | 'finish' }
  | { allowed: false; reason: 'draft' | 'cancelled' | 'receiving' | 'received' };

/** Whether the transfer may be cancelled, and whether the cloud must be asked first. */
export function transferCancelDecision(row: Pick<StockTransfer, 'status' | 'cloudStatus' | 'registerAttemptedAt'>): TransferCancelDecision {
  if (row.status === 'draft') return { allowed: false, reason: 'draft' };
  if (row.status === 'cancelled') return { allowed: false, reason: 'cancelled' };
  switch (row.cloudStatus) {
    case 'local':
      return { allowed: true, step: row.registerAttemptedAt === null ? 'local' : 'cloud' };
    case 'registered':
      return { allowed: true, step: 'cloud' };
    case 'cancelled':
      return { allowed: true, step: 'finish' };
    case 'receiving':
      return { allowed: false, reason: 'receiving' };
    default:
      return { allowed: false, reason: 'received' };
  }
}

const OFFLINE_TEXT = 'Connect to the internet to cancel; this transfer may already be visible to the other branch.';

/** Asks the cloud to cancel; being offline is told as the reason the cancel cannot go on. */
async function requestCloudCancel(transferId: string): Promise<void> {
  try {
    await serviceReply(nativeCommands.transferRequestCancel(transferId));
  } catch (failure) {
    if (failure instanceof ServiceCallError && failure.code === 'CLOUD_OFFLINE') {
      throw new DomainError(DomainErrorCode.VALIDATION, OFFLINE_TEXT);
    }
    throw failure;
  }
}

function needsCloud(failure: unknown): boolean {
  return isDomainError(failure) && failure.details.needsCloud === true;
}

/** Cancels a sent transfer, through the cloud when it may hold it; answers the cancelled row. */
export async function cancelSentTransfer(ctx: DomainContext, user: SessionUser, transferId: string): Promise<StockTransfer> {
  // Checked before the cloud is asked, not only by the local cancel after it.
  await assertCanTransfer(ctx, user);
  const { transfer } = await loadTransferDetail(ctx, transferId);
  const decision = transferCancelDecision(transfer);
  if (!decision.allowed) {
    const received = decision.reason === 'receiving' || decision.reason === 'received';
    throw new DomainError(
      DomainErrorCode.VALIDATION,
      received ? errorCodeText('ALREADY_RECEIVING') : 'This transfer changed in the meantime. Refresh and try again.',
      { reason: decision.reason },
    );
  }
  if (decision.step === 'cloud') await requestCloudCancel(transferId);
  try {
    return await cancelTransfer(ctx, user, transferId);
  } catch (failure) {
    // The sync offered the transfer to the cloud between the read and the cancel.
    if (decision.step !== 'local' || !needsCloud(failure)) throw failure;
  }
  await requestCloudCancel(transferId);
  return cancelTransfer(ctx, user, transferId);
}
