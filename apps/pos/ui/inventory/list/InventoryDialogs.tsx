// The inventory page's dialogs, one open at a time: a product (new or existing), the catalogue
// picker (which opens the product it picks), bulk add stock, the Excel import, and the delete
// question the page itself asks.
import { OpeningStockImportDialog, type InventoryRow } from '../../stock';
import { ProductDialog } from '../../stock/lazy';
import { BulkAddDialog } from './BulkAddDialog';
import { CatalogPicker } from './CatalogPicker';

export type OpenDialog =
  | { dialog: 'product'; productId: string | null }
  | { dialog: 'picker' | 'bulk' | 'import' }
  | { dialog: 'delete'; row: InventoryRow }
  | null;

export function InventoryDialogs({ open, onOpen }: { open: OpenDialog; onOpen(next: OpenDialog): void }) {
  const closed = (next: boolean) => !next && onOpen(null);
  return (
    <>
      {open?.dialog === 'product' ? <ProductDialog productId={open.productId} onOpenChange={closed} /> : null}
      <CatalogPicker open={open?.dialog === 'picker'} onOpenChange={closed} onPicked={(productId) => onOpen({ dialog: 'product', productId })} />
      <BulkAddDialog open={open?.dialog === 'bulk'} onOpenChange={closed} />
      {open?.dialog === 'import' ? <OpeningStockImportDialog onOpenChange={closed} /> : null}
    </>
  );
}
