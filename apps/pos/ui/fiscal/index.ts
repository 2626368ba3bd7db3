// The fiscal reporting area's public entry: what other areas may use.
export {
  readFiscalSettings,
  readFiscalSubmission,
  readSaleFiscalState,
  type FiscalDocType,
  type FiscalSettings,
  type FiscalStatus,
  type FiscalSubmission,
  type SaleFiscalState,
} from './fiscal_reads';
export { fiscalConnectionOf, readFiscalConnection, type FiscalConnection } from './fiscal_connection';
export {
  countFiscalSubmissions,
  FISCAL_LIST_LIMIT,
  FISCAL_OVERDUE_MS,
  FISCAL_POLL_MS,
  isQueueOverdue,
  listFiscalSubmissions,
  type FiscalCounts,
  type FiscalListQuery,
  type FiscalSubmissionRow,
} from './fiscal_queue';
export { listProductsMissingPct, MISSING_PCT_LIMIT, type MissingPctProduct } from './missing_pct';
export { disableFiscalReporting, enableFiscalReporting, updateFiscalSettings, type FiscalActor } from './fiscal_settings_writes';
export { enableFiscalRules, fiscalSettingsRules, type EnableFiscalInput, type FiscalSettingsInput } from './fiscal_rules';
export { fiscalBannerLine, type FiscalBannerFacts, type FiscalBannerLine } from './fiscal_banner';
export { FISCAL_TOKEN_CHANGED, useFiscalConnection, useFiscalCounts, useFiscalSandbox, useFiscalSettings } from './fiscal_hooks';
export { FiscalQueueBanner } from './FiscalQueueBanner';
