// Adding a medicine to a transfer, as the new-transfer dialog does it: the product's whole
// quantity on the transfer (what it held plus what is added) is allocated again by earliest
// expiry, and the product's lines are made to match. Each line change is its own plan, so a
// failure part-way leaves a draft that is still consistent line by line; the dialog then shows
// the draft as it is, with the failure.
import { DomainError, DomainErrorCode, readAhead, type DomainContext } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import type { Branch } from '../cached_branches';
import { assertCanTransfer } from './can_transfer';
import { createTransferDraft } from './create_draft';
import { suggestTransferBatches } from './suggest_batches';
import { loadTransferDetail, type TransferDetail } from './transfer_detail';
import { removeTransferLine, writeTransferLine } from './transfer_lines';
import { liveLines, readDraft } from './transfer_reads';

export interface AddMedicineInput {
  /** The draft, or null to start one addressed to `branch`. */
  transferId: string | null;
  branch: Branch | null;
  productId: string | null;
  /** The quantity as typed, in the chosen unit. */
  qty: number;
  /** Base units in the chosen unit. */
  unitFactor: number;
}

export type AddMedicineOutcome =
  /** The batches cannot cover it; nothing was written. `availableQtyBase` is what may still be added. */
  | { kind: 'short'; availableQtyBase: number }
  | { kind: 'added'; detail: TransferDetail }
  /** A step failed; `detail` is the draft as it now stands (null when there is none to show). */
  | { kind: 'failed'; error: unknown; detail: TransferDetail | null };

const invalid = (message: string) => new DomainError(DomainErrorCode.VALIDATION, message);

function baseQuantity(qty: number, unitFactor: number): number | null {
  if (!Number.isSafeInteger(qty) || qty < 1 || !Number.isSafeInteger(unitFactor) || unitFactor < 1) return null;
  const base = qty * unitFactor;
  return Number.isSafeInteger(base) ? base : null;
}

/** The live lines of the draft, once it is known to be one. */
async function draftLines(ctx: DomainContext, transferId: string) {
  const linesRead = readAhead(liveLines(ctx, transferId));
  await readDraft(ctx, transferId);
  return linesRead();
}

export async function addMedicineToTransfer(ctx: DomainContext, user: SessionUser, input: AddMedicineInput): Promise<AddMedicineOutcome> {
  await assertCanTransfer(ctx, user);
  const productId = input.productId?.trim() ?? '';
  if (productId === '') throw invalid('Choose a medicine');
  const added = baseQuantity(input.qty, input.unitFactor);
  if (added === null) throw invalid('Enter a whole quantity of at least 1');
  if (input.transferId === null && (input.branch === null || input.branch.storeId.trim() === '')) throw invalid('Choose a branch');

  const held = input.transferId === null ? [] : (await draftLines(ctx, input.transferId)).filter((l) => l.productId === productId);
  const heldQty = held.reduce((sum, l) => sum + l.qtyBase, 0);
  const wanted = heldQty + added;
  const suggestions = await suggestTransferBatches(ctx, productId, wanted);
  const covered = suggestions.reduce((sum, s) => sum + s.suggestedQtyBase, 0);
  if (covered < wanted) return { kind: 'short', availableQtyBase: Math.max(0, covered - heldQty) };

  let transferId = input.transferId;
  try {
    if (transferId === null) {
      const branch = input.branch as Branch;
      transferId = (await createTransferDraft(ctx, user, { toStoreId: branch.storeId, toStoreName: branch.name })).id;
    }
    for (const suggestion of suggestions) {
      // The draft's detail is read once at the end: no line is read back on its own.
      await writeTransferLine(ctx, user, transferId, { batchId: suggestion.batchId, qtyBase: suggestion.suggestedQtyBase });
    }
    const kept = new Set(suggestions.map((s) => s.batchId));
    for (const line of held) {
      if (!kept.has(line.batchId)) await removeTransferLine(ctx, user, transferId, line.id);
    }
  } catch (error) {
    const detail = transferId === null ? null : await loadTransferDetail(ctx, transferId).catch(() => null);
    return { kind: 'failed', error, detail };
  }
  return { kind: 'added', detail: await loadTransferDetail(ctx, transferId) };
}
