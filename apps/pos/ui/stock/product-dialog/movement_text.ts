// The words of a stock movement line: its type, or for a transfer where it went or came from.
import type { Lookup } from '../../kit/translate/use_lookup';
import type { MovementHistoryRow } from '../movement_history';

export function movementText(row: Pick<MovementHistoryRow, 'type' | 'transfer'>, t: Lookup): string {
  const key = (name: string) => `inventory.product.stock.${name}`;
  const transfer = row.transfer;
  if (transfer !== null && (row.type === 'transfer_out' || row.type === 'transfer_in')) {
    const words = { branch: transfer.branch || t(key('anotherBranch')), number: transfer.number };
    const template = transfer.kind === 'sent' ? 'sentTo' : transfer.kind === 'received' ? 'receivedFrom' : 'transferCancelled';
    return t(key(template), words);
  }
  return t(key(`types.${row.type}`));
}
