/**
 * Converts every workbook in one LibreOffice run. Answers {file → {sheet → CSV text}} (comma,
 * double quotes, cells as shown, "\n" line ends), keyed by the paths as given; a workbook that
 * did not open has no sheets ({}).
 */
export function xlsxInLibreOffice(files: readonly string[]): Promise<Record<string, Record<string, string>>>;
/**
 * Saves a fixture as .xlsx through LibreOffice into `outDir` (a new temporary folder when
 * omitted; the caller removes it). Answers the workbook's path; fails when none was written.
 */
export function saveAsXlsxInLibreOffice(fixture: string, outDir?: string): Promise<string>;
