// The status line of an outgoing transfer: the first rule that fits, with its badge style.
import { receivedLossOf } from '../transfer_figures';
import type { TransferRow } from './transfer_lists';

export type StatusStyle = 'neutral' | 'warning' | 'danger' | 'ok';

export interface OutgoingStatus {
  /** Key under transfers.outgoing.status. */
  key: 'draft' | 'cancelled' | 'inTransit' | 'receivedShort' | 'received' | 'unreachable' | 'waiting';
  style: StatusStyle;
  /** The paisa lost on the way, for receivedShort. */
  short: number;
}

export function outgoingStatus(t: Pick<TransferRow, 'status' | 'cloudStatus' | 'receivedSummaryJson' | 'registerError'>): OutgoingStatus {
  const is = (key: OutgoingStatus['key'], style: StatusStyle, short = 0): OutgoingStatus => ({ key, style, short });
  if (t.status === 'draft') return is('draft', 'neutral');
  if (t.status === 'cancelled') return is('cancelled', 'neutral');
  if (t.cloudStatus === 'registered' || t.cloudStatus === 'receiving') return is('inTransit', 'warning');
  if (t.cloudStatus === 'received') {
    const short = receivedLossOf(t.receivedSummaryJson);
    return short > 0 ? is('receivedShort', 'danger', short) : is('received', 'ok');
  }
  if (t.cloudStatus === 'local' && t.registerError !== null && t.registerError !== '') return is('unreachable', 'danger');
  return is('waiting', 'neutral');
}
