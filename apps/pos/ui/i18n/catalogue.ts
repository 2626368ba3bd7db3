// The page's one English message catalogue: every section, in catalogue order. Screens look
// texts up through `messages` (i18n.ts), never by reaching into these objects.
import { audit } from './en/audit';
import { auth } from './en/auth';
import { backup } from './en/backup';
import { boot } from './en/boot';
import { cashBook } from './en/cash_book';
import { catalog } from './en/catalog';
import { cloud } from './en/cloud';
import { common } from './en/common';
import { counters } from './en/counters';
import { customers } from './en/customers';
import { diagnostics } from './en/diagnostics';
import { errors } from './en/errors';
import { expenses } from './en/expenses';
import { firstRun } from './en/first_run';
import { expiry } from './en/expiry';
import { fiscal } from './en/fiscal';
import { inventory } from './en/inventory';
import { live } from './en/live';
import { palette } from './en/palette';
import { paymentAccount } from './en/payment_accounts';
import { printer } from './en/printer';
import { purchases } from './en/purchases';
import { reports } from './en/reports';
import { returns } from './en/returns';
import { sell } from './en/sell';
import { settings } from './en/settings';
import { setup } from './en/setup';
import { shell } from './en/shell';
import { shift } from './en/shift';
import { themes } from './en/themes';
import { tour } from './en/tour';
import { transfers } from './en/transfers';
import { updates } from './en/updates';
import type { CatalogueTree } from './catalogue_tree';

export type { CatalogueTree } from './catalogue_tree';

export const en = {
  common,
  errors,
  boot,
  setup,
  paymentAccount,
  auth,
  cashBook,
  shell,
  settings,
  inventory,
  catalog,
  purchases,
  sell,
  shift,
  returns,
  customers,
  live,
  expenses,
  themes,
  printer,
  expiry,
  reports,
  fiscal,
  backup,
  tour,
  cloud,
  diagnostics,
  updates,
  palette,
  counters,
  transfers,
  audit,
  firstRun,
} satisfies CatalogueTree;
