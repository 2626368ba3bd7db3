// The owner's purchases screen: distributor bills and suppliers on two tabs, and the bill
// editor in their place while a bill is open. The tab and the bills filter outlive the editor,
// so closing a bill comes back to the list as it was, reloaded. Nothing shows without a user.
import { useState } from 'react';

import { PageHeading } from '../../kit/forms/PageHeading';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { SegmentedTabs, type SegmentedTab } from '../../kit/ui/SegmentedTabs';
import { BillEditor } from './BillEditor';
import { BillsTab } from './BillsTab';
import { SuppliersTab } from './SuppliersTab';
import { FIRST_BILL_PAGE, type BillFilter } from './use_bill_list';

type Tab = 'bills' | 'suppliers';

export function PurchasesPage() {
  const t = useLookup();
  const actor = useAppStore((s) => s.session);
  const [tab, setTab] = useState<Tab>('bills');
  const [filter, setFilter] = useState<BillFilter>(FIRST_BILL_PAGE);
  const [formOpen, setFormOpen] = useState(false);
  const [billId, setBillId] = useState<string | null>(null);

  if (actor === null) return null;
  if (billId !== null) {
    return (
      <div className="p-6">
        <BillEditor key={billId} purchaseId={billId} actor={actor} onClose={() => setBillId(null)} />
      </div>
    );
  }
  const tabs: SegmentedTab<Tab>[] = [
    { value: 'bills', label: t('purchases.page.bills') },
    { value: 'suppliers', label: t('purchases.page.suppliers') },
  ];
  return (
    <div className="flex flex-col gap-5 p-6">
      <div className="flex flex-wrap items-center gap-4">
        <PageHeading title={t('purchases.page.title')} />
        <SegmentedTabs<Tab> label={t('purchases.page.title')} items={tabs} value={tab} onValueChange={(next) => setTab(next)} />
        {tab === 'bills' ? (
          <Button className="ml-auto" onClick={() => setFormOpen(true)}>
            {t('purchases.bills.newBill')}
          </Button>
        ) : null}
      </div>
      {tab === 'bills' ? (
        <BillsTab
          actor={actor}
          filter={filter}
          onFilter={setFilter}
          formOpen={formOpen}
          onFormOpenChange={setFormOpen}
          onOpenBill={setBillId}
        />
      ) : (
        <SuppliersTab actor={actor} onOpenBill={setBillId} />
      )}
    </div>
  );
}
