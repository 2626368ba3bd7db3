// The inventory screens' public entry: the stock list's export and its columns. The screens
// themselves load on first use, through the router's import().
export { inventoryColumns } from './list/inventory_columns';
export { exportInventory } from './list/inventory_export';
