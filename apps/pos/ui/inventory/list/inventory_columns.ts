// The inventory export's columns: one row per product with its figures in base units, so the
// sheet can be summed and sorted whatever units each product is sold in.
import type { Translate } from '../../data';
import { productLabel } from '../../kit/format';
import type { InventoryRow } from '../../stock';
import type { ReportColumn } from '../../backoffice';

export function inventoryColumns(t: Translate): ReportColumn<InventoryRow>[] {
  const header = (key: string) => t(`inventory.list.exportColumns.${key}`);
  return [
    { header: header('product'), value: (row) => productLabel(row.name, row.strength), width: 36 },
    { header: header('company'), value: (row) => row.manufacturerName, width: 24 },
    { header: header('rack'), value: (row) => row.rackLocation, width: 10 },
    { header: header('stock'), value: (row) => row.qtyOnHand, format: 'number', width: 14 },
    { header: header('sellable'), value: (row) => row.sellableQty, format: 'number', width: 14 },
    { header: header('baseUnit'), value: (row) => row.baseUnitName, width: 12 },
    { header: header('reorderLevel'), value: (row) => row.reorderLevel, format: 'number', width: 14 },
    { header: header('nearestExpiry'), value: (row) => row.nearestExpiry, format: 'date', width: 14 },
  ];
}
