// The reports' public entry: what the router and the reports screen use.

// The audit log: its rows and filters, the sentence and detail of a row, and names for its ids;
// the shifts, transfers and tax reports.
export { AUDIT_AREAS, auditAreas, type AuditArea } from './audit/audit_keys';
export { countAudit, exportAudit, listAudit, type AuditFilters, type AuditRow } from './audit/audit_log';
export { auditActionTitle, auditSentence } from './audit/audit_sentence';
export { auditNames, auditRefs, type AuditNames, type AuditRef } from './audit/audit_names';
export { auditDetailRows, formatAuditValue, humanize, type AuditDetailRow } from './audit/audit_detail';
export { shiftsReport, type ShiftReportRow } from './ops/shifts_report';
export { transfersReport, type TransferBranchRow, type TransfersReport as TransfersReportData } from './ops/transfers_report';
export { taxReport, type TaxRow } from './ops/tax_report';
export { AuditLogReport } from './audit/AuditLogReport';
export { ShiftsReport } from './ops/ShiftsReport';
export { TransfersReport } from './ops/TransfersReport';
export { TaxReport } from './ops/TaxReport';
