// The rows an export holds (all of them from `exportRows` when the screen shows one page, else
// the shown ones) and its audit row, written for the signed-in user.
import { auditAsSessionUser } from '../../auth';

export type ExportKind = 'excel' | 'pdf';

export async function rowsForExport<Row>(shown: readonly Row[], exportRows?: () => Promise<Row[]>): Promise<readonly Row[]> {
  return exportRows !== undefined ? exportRows() : shown;
}

/** The audit row of an export; a failure to write it never stops the export. */
export function auditExport(report: string, format: ExportKind, rows: number): Promise<void> {
  return auditAsSessionUser('report.exported', { report, format, rows });
}
