// The fiscal reporting area's public entry: what other areas may use.
export {
  readFiscalSettings,
  readFiscalSubmission,
  type FiscalDocType,
  type FiscalSettings,
  type FiscalStatus,
  type FiscalSubmission,
} from './fiscal_reads';
