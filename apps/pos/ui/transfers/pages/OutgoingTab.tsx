// The outgoing tab: this branch's transfers, newest first, drafts included, 50 to a page, with
// their status and actions, and the discard and cancel confirmations.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { formatDateTime } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { printHtml } from '../../kit/print/print_html';
import { storeNameOf } from '../../kit/store/store_name';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { DataTableCell, DataTableRow } from '../../kit/ui/DataTable';
import { Pager } from '../../kit/ui/Pager';
import { loadTransferDetail } from '../drafts/transfer_detail';
import { outgoingStatus } from '../lists/outgoing_status';
import { OUTGOING_PAGE_SIZE, type OutgoingEntry, type TransferRow } from '../lists/transfer_lists';
import { transferNoteHtml } from '../lists/transfer_note';
import { OutgoingActions, type OutgoingAction } from './OutgoingActions';
import { OutgoingConfirm } from './OutgoingConfirm';
import { TransferTable } from './TransferTable';

const STYLES = { neutral: 'neutral', warning: 'warn', danger: 'danger', ok: 'ok' } as const;

export interface OutgoingTabProps {
  rows: OutgoingEntry[] | null;
  total: number;
  page: number;
  onPage(page: number): void;
  onContinue(transfer: TransferRow): void;
  onChanged(): void;
}

export function OutgoingTab({ rows, total, page, onPage, onContinue, onChanged }: OutgoingTabProps) {
  const t = useLookup();
  const storeName = storeNameOf(useAppStore((s) => s.store));
  const [confirm, setConfirm] = useState<{ kind: 'discard' | 'cancel'; transfer: TransferRow } | null>(null);
  const branchOf = (row: TransferRow) => row.toStoreName || t('transfers.otherBranch');

  const print = async (transfer: TransferRow) => {
    try {
      printHtml(transferNoteHtml(await loadTransferDetail(requireSignedIn().ctx, transfer.id), storeName, t));
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    }
  };
  const act = (action: OutgoingAction, transfer: TransferRow) => {
    if (action === 'continue') onContinue(transfer);
    else if (action === 'print') void print(transfer);
    else setConfirm({ kind: action, transfer });
  };

  return (
    <div className="flex flex-col gap-3">
      <TransferTable
        headers={['number', 'toBranch', 'date', 'lines', 'costValue', 'status'].map((c) => t(`transfers.columns.${c}`)).concat('')}
        loading={rows === null}
        empty={rows !== null && rows.length === 0 ? t('transfers.outgoing.empty') : null}
      >
        {rows?.map(({ transfer, lineCount }) => {
          const status = outgoingStatus(transfer);
          const draft = transfer.status === 'draft';
          return (
            <DataTableRow key={transfer.id} data-transfer={transfer.id}>
              <DataTableCell className="font-mono">{draft ? t('transfers.outgoing.draftNumber') : transfer.transferNo}</DataTableCell>
              <DataTableCell>{transfer.toStoreName}</DataTableCell>
              <DataTableCell>{formatDateTime(transfer.sentAt ?? transfer.createdAt)}</DataTableCell>
              <DataTableCell>{lineCount}</DataTableCell>
              <DataTableCell>{draft ? '-' : formatRupees(transfer.totalCost)}</DataTableCell>
              <DataTableCell>
                <Badge variant={STYLES[status.style]}>{t(`transfers.outgoing.status.${status.key}`, { amount: formatRupees(status.short), branch: branchOf(transfer) })}</Badge>
              </DataTableCell>
              <DataTableCell>
                <OutgoingActions transfer={transfer} onAction={(action) => act(action, transfer)} />
              </DataTableCell>
            </DataTableRow>
          );
        })}
      </TransferTable>
      <Pager page={page} pageSize={OUTGOING_PAGE_SIZE} total={total} onPage={onPage} />
      {confirm !== null ? (
        <OutgoingConfirm
          kind={confirm.kind}
          transfer={confirm.transfer}
          branch={branchOf(confirm.transfer)}
          onClose={() => {
            setConfirm(null);
            onChanged();
          }}
        />
      ) : null}
    </div>
  );
}
