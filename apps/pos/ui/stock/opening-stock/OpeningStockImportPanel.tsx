// The opening-stock upload: the template to download, a place to drop the filled file, and what
// became of each row. The wizard's stock step and the inventory's import dialog mount it; each
// says who acts (the signed-in owner, or an owner who approved), and null from `actor` stops
// the upload without a word.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { importOpeningStock } from './import_opening_stock';
import { OpeningStockFileDrop } from './OpeningStockFileDrop';
import { openingStockFileText } from './opening_stock_file_text';
import { OpeningStockFileError, readOpeningStockWorkbook } from './opening_stock_reader';
import { OpeningStockResults, type OpeningStockLine } from './OpeningStockResults';
import { downloadOpeningStockTemplate } from './opening_stock_template';

export interface OpeningStockImportPanelProps {
  /** The acting user, or null to stop. */
  actor(): Promise<SessionUser | null>;
  /** Called with the number of imported rows, when there are any. */
  onImported?(count: number): void;
}

interface Outcome {
  lines: OpeningStockLine[];
  ok: number;
  error: number;
}

export function OpeningStockImportPanel({ actor, onImported }: OpeningStockImportPanelProps) {
  const t = useLookup();
  const [busy, setBusy] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const allImported = outcome !== null && outcome.error === 0 && outcome.ok > 0;

  const download = async () => {
    setDownloading(true);
    try {
      await downloadOpeningStockTemplate();
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setDownloading(false);
    }
  };

  const fail = (text: string) => {
    setFailure(text);
    setOutcome(null);
  };

  const upload = async (file: File) => {
    setBusy(true);
    setFailure(null);
    try {
      const rows = await readOpeningStockWorkbook(file);
      if (rows.length === 0) {
        fail(t('setup.openingStock.emptyFile'));
        return;
      }
      const user = await actor();
      if (user === null) return;
      const results = await importOpeningStock(requireDomainContext(), user, rows);
      const lines = results.map((result) => ({ ...result, excelRow: rows[result.row - 1].excelRow }));
      const ok = results.filter((result) => result.status === 'ok').length;
      setOutcome({ lines, ok, error: results.length - ok });
      if (ok > 0) onImported?.(ok);
    } catch (error) {
      fail(error instanceof OpeningStockFileError ? openingStockFileText(error, t) : errorMessage(error, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="flex flex-col gap-3">
      <div className="flex flex-col gap-1">
        <h2 className="font-medium">{t('setup.openingStock.uploadLabel')}</h2>
        <p className="text-xs text-muted">{t('setup.openingStock.uploadHint')}</p>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="secondary" loading={downloading} onClick={() => void download()}>
          {t('setup.openingStock.downloadTemplate')}
        </Button>
        <OpeningStockFileDrop
          label={busy ? t('common.loading') : t('setup.openingStock.upload')}
          disabled={busy || allImported}
          onFile={(file) => void upload(file)}
        />
      </div>
      {failure !== null ? (
        <p role="alert" className="text-danger">
          {failure}
        </p>
      ) : null}
      {outcome !== null ? (
        <OpeningStockResults
          summary={t(outcome.error === 0 ? 'setup.openingStock.summaryAllOk' : 'setup.openingStock.summary', {
            imported: t('setup.openingStock.rowsImported', { count: outcome.ok }),
            count: outcome.error,
          })}
          lines={outcome.lines}
        />
      ) : null}
    </section>
  );
}
