// What an opening-stock upload did: the summary, then one line per row by its sheet row number,
// imported rows plain (or in the warning colour when they carry a note), refused rows in the
// danger colour with their reason.
import { useLookup } from '../../kit/translate/use_lookup';
import { cn } from '../../kit/ui/cn';
import type { OpeningStockResult } from './import_opening_stock';

export interface OpeningStockLine extends OpeningStockResult {
  excelRow: number;
}

export interface OpeningStockResultsProps {
  summary: string;
  lines: readonly OpeningStockLine[];
}

export function OpeningStockResults({ summary, lines }: OpeningStockResultsProps) {
  const t = useLookup();
  const textOf = (line: OpeningStockLine) => {
    if (line.status === 'error') return line.message ?? '';
    const imported = t('setup.openingStock.ok');
    return line.message === undefined ? imported : `${imported}: ${line.message}`;
  };
  return (
    <div className="flex flex-col gap-2" aria-live="polite">
      <p className="font-medium">{summary}</p>
      <ul className="flex max-h-64 flex-col gap-0.5 overflow-y-auto text-[13px]">
        {lines.map((line) => (
          <li
            key={line.row}
            className={cn(line.status === 'error' ? 'text-danger' : line.message !== undefined ? 'text-warn-ink' : 'text-ink')}
          >
            {t('setup.openingStock.row', { row: line.excelRow })}: {textOf(line)}
          </li>
        ))}
      </ul>
    </div>
  );
}
