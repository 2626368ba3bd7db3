// The reports area's public entry: what other areas may use.
export { REPORT_IDS, SNAPSHOT_REPORTS, reportTitleKey, type ReportId } from './report_ids';
