// @vitest-environment jsdom
// The report table on screen: formats of every kind, the header alignment, the "Total" row over
// the shown rows, and the bar's count and buttons.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { messages } from '../../i18n/i18n';
import type { ReportColumn } from './report_column';
import { ReportTable } from './ReportTable';

afterEach(cleanup);

interface Row {
  id: string;
  name: string | null;
  paisa: number | null;
  pct: number | null;
  qty: number;
  at: number;
}

// 5 Mar 2025, 9:05 AM in Karachi, where the tests run.
const AT = Date.UTC(2025, 2, 5, 4, 5);

const columns: ReportColumn<Row>[] = [
  { header: 'Product', value: (r) => r.name },
  { header: 'Sales', value: (r) => r.paisa, format: 'rs', total: true },
  { header: 'Exact', value: (r) => r.paisa, format: 'paisa', total: true },
  { header: 'Margin', value: (r) => r.pct, format: 'pct' },
  { header: 'Qty', value: (r) => r.qty, format: 'number', total: true },
  { header: 'Day', value: (r) => r.at, format: 'date' },
  { header: 'When', value: (r) => r.at, format: 'datetime' },
  { header: 'Badge', value: () => null, render: (r) => <b>{`#${r.id}`}</b> },
];

const rows: Row[] = [
  { id: '1', name: 'Panadol', paisa: 123_450, pct: 12.34, qty: 1500, at: AT },
  { id: '2', name: '', paisa: null, pct: null, qty: 2, at: AT },
  { id: '3', name: 'Brufen', paisa: -5_025, pct: 50, qty: 1000, at: AT },
];

function show(props: Partial<Parameters<typeof ReportTable<Row>>[0]> = {}) {
  return render(
    <I18nextProvider i18n={messages}>
      <ReportTable title="Sales" subtitle="March 2025" columns={columns} rows={rows} rowKey={(r) => r.id} {...props} />
    </I18nextProvider>,
  );
}

const texts = (cells: NodeListOf<Element> | Element[]) => [...cells].map((cell) => cell.textContent);

describe('ReportTable', () => {
  it('formats each kind of cell, aligns the figures and totals the shown rows', () => {
    const onRowClick = vi.fn();
    const { container } = show({ onRowClick });
    const body = container.querySelectorAll('tbody tr');
    expect(texts(body[0].querySelectorAll('td'))).toEqual([
      'Panadol',
      'Rs 1,235',
      'Rs 1,234.50',
      '12.3%',
      '1,500',
      '5 Mar 2025',
      '5 Mar 2025, 9:05 AM',
      '#1',
    ]);
    expect(texts(body[1].querySelectorAll('td')).slice(0, 4)).toEqual(['-', '-', '-', '-']);
    expect(texts(body[2].querySelectorAll('td')).slice(1, 3)).toEqual(['\u2212Rs 50', '\u2212Rs 50.25']);
    // Null counts as 0 in the sums.
    expect(texts(container.querySelectorAll('tfoot td'))).toEqual(['Total', 'Rs 1,184', 'Rs 1,184.25', '', '2,502', '', '', '']);
    expect([...container.querySelectorAll('thead th')].map((th) => th.classList.contains('text-right'))).toEqual([
      false, true, true, true, true, false, false, false,
    ]);
    expect(screen.getByTestId('report-row-count').textContent).toBe('3 rows');

    fireEvent.click(body[2]);
    expect(onRowClick).toHaveBeenCalledWith(rows[2]);
  });

  it('shows loading, the empty text, one row, and disables exports with nothing to export', () => {
    show({ loading: true });
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Excel' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    const { container } = show({ rows: [] });
    expect(screen.getByText('No data for this period.')).toBeTruthy();
    expect(container.querySelector('tfoot')).toBeNull();
    expect((screen.getByRole('button', { name: 'Print / PDF' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    show({ rows: [], empty: 'No sales yet.', exportRows: async () => rows });
    expect(screen.getByText('No sales yet.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Excel' }) as HTMLButtonElement).disabled).toBe(false);
    cleanup();

    show({ rows: rows.slice(0, 1) });
    expect(screen.getByTestId('report-row-count').textContent).toBe('1 row');
    cleanup();

    show({ below: <nav>pager</nav> });
    expect(screen.getByTestId('report-row-count').textContent).toBe('');
    expect(screen.getByText('pager')).toBeTruthy();
  });
});
