// The transfers screen at /app/transfers: the gate first, then the header with the value in
// transit, the two tabs and the new-transfer dialog. Loaded only through the router's import().
import { useState } from 'react';

import { errorMessage } from '../../data';
import { formatRupees } from '../../kit/format/money';
import { PageHeading } from '../../kit/forms/PageHeading';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { loadTransferDetail, type TransferDetail } from '../drafts/transfer_detail';
import { countIncomingBadge } from '../lists/incoming_rows';
import type { TransferRow } from '../lists/transfer_lists';
import { useTransfersGate } from '../lists/transfers_gate';
import { IncomingTab } from './IncomingTab';
import { NewTransferDialog } from './NewTransferDialog';
import { OutgoingTab } from './OutgoingTab';
import { TransfersGate } from './TransfersGate';
import { useTransferLists } from './use_transfer_lists';

export function TransfersPage() {
  const gate = useTransfersGate();
  return gate === 'ready' ? <TransfersScreen /> : <TransfersGate gate={gate} />;
}

function TransfersScreen() {
  const t = useLookup();
  const [tab, setTab] = useState<'outgoing' | 'incoming'>('outgoing');
  const [page, setPage] = useState(1);
  const [dialog, setDialog] = useState<{ draft: TransferDetail | null } | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const lists = useTransferLists(page);
  const badge = lists.incoming === null ? 0 : countIncomingBadge(lists.incoming);

  const continueDraft = async (transfer: TransferRow) => {
    try {
      setDialog({ draft: await loadTransferDetail(requireSignedIn().ctx, transfer.id) });
    } catch (failure) {
      setOpenError(errorMessage(failure, t));
    }
  };

  return (
    <div className="flex flex-col gap-5 p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading title={t('transfers.title')} subtitle={t('transfers.subtitle')} />
        <div className="flex items-center gap-3">
          {lists.inTransit > 0 ? <span className="text-warn-ink">{t('transfers.inTransit', { amount: formatRupees(lists.inTransit) })}</span> : null}
          {tab === 'outgoing' ? <Button onClick={() => setDialog({ draft: null })}>{t('transfers.newTransfer')}</Button> : null}
        </div>
      </div>
      <SegmentedTabs
        items={[
          { value: 'outgoing', label: t('transfers.tabs.outgoing') },
          { value: 'incoming', label: t('transfers.tabs.incoming'), count: badge > 0 ? badge : undefined },
        ]}
        value={tab}
        onValueChange={(value) => setTab(value === 'incoming' ? 'incoming' : 'outgoing')}
      />
      {lists.error !== null || openError !== null ? <p role="alert" className="text-danger">{lists.error ?? openError}</p> : null}
      {tab === 'outgoing' ? (
        <OutgoingTab rows={lists.outgoing} total={lists.outgoingTotal} page={page} onPage={setPage} onContinue={(tr) => void continueDraft(tr)} onChanged={lists.reload} />
      ) : (
        <IncomingTab rows={lists.incoming} onChanged={lists.reload} />
      )}
      {dialog !== null ? (
        <NewTransferDialog
          draft={dialog.draft}
          onClose={() => {
            setDialog(null);
            lists.reload();
          }}
        />
      ) : null}
    </div>
  );
}
