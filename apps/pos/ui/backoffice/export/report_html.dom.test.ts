// @vitest-environment jsdom
// The A4 report printout: every inserted text escaped, numbers on the right, print formats.
import { describe, expect, it } from 'vitest';

import type { ReportColumn } from './report_column';
import { reportHtml } from './report_html';

interface Line {
  name: string | null;
  paisa: number | null;
  pct: number;
  qty: number;
  at: number;
}

const columns: ReportColumn<Line>[] = [
  { header: 'Item <&>', value: (r) => r.name },
  { header: 'Amount', value: (r) => r.paisa, format: 'rs' },
  { header: 'Exact', value: (r) => r.paisa, format: 'paisa' },
  { header: 'Margin', value: (r) => r.pct, format: 'pct' },
  { header: 'Qty', value: (r) => r.qty, format: 'number' },
  { header: 'Day', value: (r) => r.at, format: 'date' },
  { header: 'When', value: (r) => r.at, format: 'datetime' },
  { header: 'Screen', value: () => 'not printed', screenOnly: true },
];

// 5 Mar 2025, 9:05 AM in Karachi, where the tests run.
const AT = Date.UTC(2025, 2, 5, 4, 5);
const NASTY = `Tom & Jerry's "<b>best</b>"`;

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

describe('reportHtml', () => {
  const html = reportHtml(
    `${NASTY} Pharmacy: Sales`,
    'March <2025>',
    columns,
    [
      { name: NASTY, paisa: 123_456_750, pct: 12.345, qty: 1_234_567, at: AT },
      { name: null, paisa: null, pct: 0, qty: 0, at: AT },
    ],
    'Footnote & credit',
  );
  const doc = parse(html);
  const text = (el: Element) => el.textContent;
  const cells = (row: number) => [...doc.querySelectorAll('tbody tr')[row].querySelectorAll('td')];

  it('escapes every inserted text, so none adds markup', () => {
    expect(doc.querySelectorAll('b')).toHaveLength(0);
    expect(doc.title).toBe(`${NASTY} Pharmacy: Sales`);
    expect(text(doc.querySelector('h1')!)).toBe(`${NASTY} Pharmacy: Sales`);
    expect(text(doc.querySelector('.subtitle')!)).toBe('March <2025>');
    expect(text(cells(0)[0])).toBe(NASTY);
    expect(text(doc.querySelector('th')!)).toBe('Item <&>');
    expect(text(doc.querySelector('.footnote')!)).toBe('Footnote & credit');
    expect(html).toContain('Tom &amp; Jerry&#39;s &quot;&lt;b&gt;best&lt;/b&gt;&quot;');
  });

  it('writes each format for paper and right-aligns all but text and dates', () => {
    expect(cells(0).map(text)).toEqual([NASTY, 'Rs 1,234,568', 'Rs 1,234,567.50', '12.35%', '1,234,567', '5 Mar 2025', '5 Mar 2025, 9:05 AM']);
    expect(cells(1).map(text).slice(0, 3)).toEqual(['', '', '']);
    const right = [...doc.querySelectorAll('thead th')].map((th) => th.classList.contains('num'));
    expect(right).toEqual([false, true, true, true, true, false, false]);
    expect(cells(0).map((td) => td.classList.contains('num'))).toEqual(right);
  });

  it('sets the page and leaves the footnote out when there is none', () => {
    expect(html).toContain('@page { size: A4; margin: 14mm; }');
    expect(parse(reportHtml('T', 'S', columns, [])).querySelector('.footnote')).toBeNull();
  });
});
