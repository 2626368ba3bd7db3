// A report as an A4 printout: the title, the subtitle, a full-width table and an optional
// footnote, as one self-contained HTML document printed through the web view's print dialog.
// Every inserted text goes through escapeHtml; the only markup is ours.
import { escapeHtml as esc } from '../../kit/print/escape_html';
import { printHtml } from '../../kit/print/print_html';
import { printCellText } from './report_cells';
import { exportedColumns, isNumericFormat, type ReportColumn } from './report_column';

const STYLE = `
@page { size: A4; margin: 14mm; }
* { box-sizing: border-box; }
body {
  margin: 0;
  font: 11px/1.4 system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", "Helvetica Neue", Arial, sans-serif;
  color: #0a0a0a;
  font-variant-numeric: tabular-nums;
}
h1 { margin: 0; font-size: 16px; font-weight: 600; }
.muted { color: #71717a; }
.subtitle { margin: 2px 0 12px; }
table { width: 100%; border-collapse: collapse; }
th { padding: 4px 6px; border-bottom: 1px solid #0a0a0a; font-size: 9px; font-weight: 500; text-transform: uppercase; letter-spacing: 0.06em; color: #71717a; text-align: left; }
td { padding: 4px 6px; border-bottom: 1px solid #ececea; vertical-align: top; }
th.num, td.num { text-align: right; white-space: nowrap; }
.footnote { margin: 24px 0 0; text-align: center; }
`;

/** The printout's HTML document. Pure: the same report gives the same text. */
export function reportHtml<Row>(
  title: string,
  subtitle: string,
  columns: readonly ReportColumn<Row>[],
  rows: readonly Row[],
  footnote?: string,
): string {
  const shown = exportedColumns(columns);
  const align = (column: ReportColumn<Row>) => (isNumericFormat(column.format) ? ' class="num"' : '');
  const head = shown.map((column) => `<th${align(column)}>${esc(column.header)}</th>`).join('');
  const body = rows
    .map((row) => {
      const cells = shown.map((column) => `<td${align(column)}>${esc(printCellText(column.format, column.value(row)))}</td>`);
      return `<tr>${cells.join('')}</tr>`;
    })
    .join('\n');
  const note = footnote !== undefined && footnote !== '' ? `\n<p class="footnote muted">${esc(footnote)}</p>` : '';
  return `<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>${esc(title)}</title>
<style>${STYLE}</style>
</head>
<body>
<h1>${esc(title)}</h1>
<div class="subtitle muted">${esc(subtitle)}</div>
<table>
<thead><tr>${head}</tr></thead>
<tbody>
${body}
</tbody>
</table>${note}
</body>
</html>
`;
}

/** Opens the print dialog for the report. */
export function printReport<Row>(
  title: string,
  subtitle: string,
  columns: readonly ReportColumn<Row>[],
  rows: readonly Row[],
  footnote?: string,
): void {
  printHtml(reportHtml(title, subtitle, columns, rows, footnote));
}
