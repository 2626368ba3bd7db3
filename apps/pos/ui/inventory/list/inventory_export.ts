// The inventory list's export: every matching product with its stock figures, counted first so
// that a list too large to export is refused before any row is read.
import type { DomainContext } from '../../data';
import { countInventory, readInventoryRows, type InventoryFilters, type InventoryRow } from '../../stock';
import { readForExport } from '../../backoffice';

export function exportInventory(ctx: DomainContext, filters: InventoryFilters = {}): Promise<InventoryRow[]> {
  return readForExport({
    count: () => countInventory(ctx, filters),
    read: (limit, offset) => readInventoryRows(ctx, filters, { limit, offset }),
  });
}
