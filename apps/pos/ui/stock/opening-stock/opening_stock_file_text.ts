// The words for a stock file refused as a whole, each saying what to do or the limit it broke.
import type { Lookup } from '../../kit/translate/use_lookup';
import type { OpeningStockFileError } from './opening_stock_reader';
import { MAX_WORKBOOK_DATA_ROWS, MAX_WORKBOOK_FILE_BYTES, MAX_WORKBOOK_UNPACKED_BYTES } from './workbook_limits';

const count = new Intl.NumberFormat('en-PK', { maximumFractionDigits: 0 });
const megabytes = (bytes: number) => count.format(bytes / (1024 * 1024));

export function openingStockFileText(error: OpeningStockFileError, t: Lookup): string {
  switch (error.problem) {
    case 'missingColumns':
      return t('setup.openingStock.badFile', { columns: error.missingColumns.join(', ') });
    case 'unreadable':
      return t('setup.openingStock.unreadableFile');
    case 'fileTooLarge':
      return t('setup.openingStock.fileTooLarge', { size: megabytes(MAX_WORKBOOK_FILE_BYTES) });
    case 'unpackedTooLarge':
      return t('setup.openingStock.unpackedTooLarge', { size: megabytes(MAX_WORKBOOK_UNPACKED_BYTES) });
    case 'tooManyRows':
      return t('setup.openingStock.tooManyRows', { rows: count.format(MAX_WORKBOOK_DATA_ROWS) });
  }
}
