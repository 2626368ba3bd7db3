// The page's typed store schema: every table of the store database under its camelCase name,
// for the query builder of the data-access layer, with the synced-table list and the
// enumerations. It mirrors the migrations; the sync-trigger generator is built from it, and
// the native tests compare the migrated database with what it declares.
import { SYNC_HISTORY } from './history';
import * as backOffice from './tables/back-office';
import * as catalogue from './tables/catalogue';
import * as core from './tables/core';
import * as selling from './tables/selling';
import * as transfer from './tables/transfer';

export * from './enums';
export * from './tables/back-office';
export * from './tables/catalogue';
export * from './tables/core';
export * from './tables/selling';
export * from './tables/transfer';

export const StoreSchema = {
  ...core,
  ...catalogue,
  ...selling,
  ...backOffice,
  ...transfer,
};

export type StoreSchema = typeof StoreSchema;
export type StoreTable = StoreSchema[keyof StoreSchema];

export interface SyncedTable {
  table: string;
  /** Rows are only ever inserted: updates and deletes are refused and nothing but inserts is captured. */
  appendOnly: boolean;
}

/** The tables whose rows go to the cloud through the outbox, in capture-file order. */
export const SYNCED_TABLES: readonly SyncedTable[] = SYNC_HISTORY.filter((e) => e.leftBy === undefined).map(
  ({ table, appendOnly }) => ({ table, appendOnly }),
);
