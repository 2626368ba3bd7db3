// The count-first rule every export reader follows: an export larger than the cap is refused
// before a single row is read into the page, and before any file dialog opens.
import { DomainError, DomainErrorCode } from '../../data';

/** The most rows one export may hold. */
export const EXPORT_ROW_CAP = 20_000;

export interface ExportReader<Row> {
  count: () => Promise<number>;
  read: (limit: number, offset: number) => Promise<Row[]>;
}

/** Every matching row, or VALIDATION when there are more than EXPORT_ROW_CAP of them. */
export async function readForExport<Row>({ count, read }: ExportReader<Row>): Promise<Row[]> {
  const matching = await count();
  if (matching > EXPORT_ROW_CAP) {
    throw new DomainError(
      DomainErrorCode.VALIDATION,
      `This export has ${matching} rows, more than the ${EXPORT_ROW_CAP} the app can export at once. Narrow the filters and try again.`,
    );
  }
  return read(EXPORT_ROW_CAP, 0);
}
