// A lone "Excel" button for lists that have no report table: it writes the workbook first and
// then the export's audit row. A failure shows an error toast.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { exportWorkbook } from './export_workbook';
import type { ReportColumn } from './report_column';
import { auditExport, rowsForExport } from './run_export';

export interface ExportButtonProps<Row> {
  fileName: string;
  title: string;
  columns: readonly ReportColumn<Row>[];
  rows: readonly Row[];
  /** All rows of the export, when the screen shows only some. */
  exportRows?: () => Promise<Row[]>;
}

export function ExportButton<Row>({ fileName, title, columns, rows, exportRows }: ExportButtonProps<Row>) {
  const t = useLookup();
  const [running, setRunning] = useState(false);

  const run = async () => {
    setRunning(true);
    try {
      const all = await rowsForExport(rows, exportRows);
      await exportWorkbook(fileName, title, columns, all);
      await auditExport(title, 'excel', all.length);
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setRunning(false);
    }
  };

  return (
    <Button variant="secondary" size="sm" loading={running} disabled={rows.length === 0 && exportRows === undefined} onClick={() => void run()}>
      {t('reports.table.excel')}
    </Button>
  );
}
