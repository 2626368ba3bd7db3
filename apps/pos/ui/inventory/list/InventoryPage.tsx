// The owner's inventory: the products with their stock, searched, filtered and paged, the
// export, and the ways in: a new product, one from the catalogue, an Excel import and bulk add
// stock. A cashier may look; every change first asks for an owner's approval, and a cancelled
// approval does nothing. The route's `q` fills the search; any filter change goes back to page 1.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useApprovalOrNull } from '../../auth';
import { ExportButton } from '../../backoffice';
import { errorMessage } from '../../data';
import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError, LoadFailed, LoadingLine } from '../../kit/forms/PageStates';
import { useAppStore } from '../../kit/store/app_store';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { Pager } from '../../kit/ui/Pager';
import { productLabel } from '../../kit/format';
import { DEFAULT_EXPIRY_ALERT_DAYS, deleteProduct, setProductActive, type InventoryRow } from '../../stock';
import { InventoryDialogs, type OpenDialog } from './InventoryDialogs';
import { InventoryFilterBar } from './InventoryFilterBar';
import { inventoryColumns } from './inventory_columns';
import { exportInventory } from './inventory_export';
import { InventoryTable, type InventoryAction } from './InventoryTable';
import { INVENTORY_PAGE_SIZE, useInventoryList, type InventoryWhere } from './use_inventory_list';

const SEARCH_DELAY_MS = 250;

function hasFilter(where: InventoryWhere): boolean {
  return (
    (where.search ?? '') !== '' ||
    where.stockFilter !== 'all' ||
    Boolean(where.manufacturerId) ||
    Boolean(where.categoryId) ||
    Boolean(where.rack) ||
    where.includeInactive === true
  );
}

export function InventoryPage({ q }: { q?: string }) {
  const t = useLookup();
  const approve = useApprovalOrNull();
  const dataVersion = useDataVersion();
  const expiryAlertDays = useAppStore((s) => s.store?.expiryAlertDays) ?? DEFAULT_EXPIRY_ALERT_DAYS;
  const [text, setText] = useState(q ?? '');
  const [filters, setFilters] = useState<Omit<InventoryWhere, 'search' | 'expiryAlertDays'>>({ stockFilter: 'all' });
  const [search, setSearch] = useState(q ?? '');
  const [page, setPage] = useState(1);
  const [open, setOpen] = useState<OpenDialog>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [actionError, setActionError] = useState<string | null>(null);
  const where: InventoryWhere = { ...filters, search, expiryAlertDays };
  const list = useInventoryList(where, page, open !== null);

  // The palette lands here with a new `q` even when the page is already open.
  useEffect(() => setText(q ?? ''), [q]);
  useEffect(() => {
    const timer = setTimeout(() => setSearch(text.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  useEffect(() => setPage(1), [search, filters]);

  const marked = (id: string, on: boolean) => setBusy((s) => (on ? new Set(s).add(id) : new Set([...s].filter((x) => x !== id))));

  /** Asks the approval, then switches the product as the approving owner; nothing at all on a cancel. */
  const switchActive = async (row: InventoryRow) => {
    const active = !row.isActive;
    setActionError(null);
    marked(row.productId, true);
    try {
      const owner = await approve(active ? 'catalog.product_activated' : 'catalog.product_deactivated', { productId: row.productId });
      if (owner !== null) {
        await setProductActive(requireDomainContext(), owner, row.productId, active);
        toast.success(active ? t('inventory.list.activated') : t('inventory.list.deactivated'));
      }
    } catch (error) {
      if (!isApprovalCancelled(error)) setActionError(errorMessage(error, t));
    } finally {
      marked(row.productId, false);
    }
  };

  const act = (action: InventoryAction, row: InventoryRow) => {
    if (action === 'open') setOpen({ dialog: 'product', productId: row.productId });
    else if (action === 'switch') void switchActive(row);
    else setOpen({ dialog: 'delete', row });
  };

  const remove = async (row: InventoryRow) => {
    // The confirmation shows a failure itself; a cancelled approval just leaves it open.
    const owner = await approve('catalog.product_deleted', { productId: row.productId });
    if (owner === null) return;
    await deleteProduct(requireDomainContext(), owner, row.productId);
    toast.success(t('inventory.list.deleted'));
    setOpen(null);
  };

  const filtered = hasFilter(where);
  const count = filtered ? t('inventory.list.matching', { count: list.total }) : t('inventory.list.count', { count: list.total });

  return (
    <div className="flex flex-col gap-5 p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading title={t('inventory.list.title')} subtitle={list.rows === null ? undefined : count} />
        <div className="flex flex-wrap items-center gap-2">
          <ExportButton
            fileName={t('inventory.list.title')}
            title={t('inventory.list.title')}
            columns={inventoryColumns(t)}
            rows={list.rows ?? []}
            exportRows={() => exportInventory(requireDomainContext(), where)}
          />
          <Button variant="secondary" onClick={() => setOpen({ dialog: 'picker' })}>
            {t('inventory.list.addFromCatalog')}
          </Button>
          <Button variant="secondary" onClick={() => setOpen({ dialog: 'bulk' })}>
            {t('inventory.list.bulkAdd')}
          </Button>
          <Button variant="secondary" onClick={() => setOpen({ dialog: 'import' })}>
            {t('inventory.list.importExcel')}
          </Button>
          <Button onClick={() => setOpen({ dialog: 'product', productId: null })}>{t('inventory.list.newProduct')}</Button>
        </div>
      </div>
      <InventoryFilterBar
        text={text}
        onText={setText}
        where={where}
        onWhere={(change) => setFilters((f) => ({ ...f, ...change }))}
        tabCounts={list.tabCounts}
        dataVersion={dataVersion}
      />
      <FormError text={actionError} />
      {list.loadError !== null ? (
        <LoadFailed text={list.loadError} onRetry={list.retry} />
      ) : null}
      {list.rows === null ? (
        list.loadError === null ? <LoadingLine /> : null
      ) : list.rows.length === 0 ? (
        <p className="text-muted">{list.loading ? t('common.loading') : filtered ? t('inventory.list.noMatch') : t('inventory.list.noProducts')}</p>
      ) : (
        <>
          <InventoryTable rows={list.rows} now={requireDomainContext().clock.now()} expiryAlertDays={expiryAlertDays} busy={busy} onAction={act} />
          <Pager page={page} pageSize={INVENTORY_PAGE_SIZE} total={list.total} onPage={setPage} />
        </>
      )}
      <InventoryDialogs open={open} onOpen={setOpen} />
      {open?.dialog === 'delete' ? (
        <ConfirmDialog
          title={t('inventory.list.deleteTitle')}
          description={t('inventory.list.deleteText', { name: productLabel(open.row.name, open.row.strength) })}
          confirmLabel={t('inventory.list.delete')}
          variant="danger"
          onConfirm={() => remove(open.row)}
          onOpenChange={(next) => !next && setOpen(null)}
        />
      ) : null}
    </div>
  );
}
