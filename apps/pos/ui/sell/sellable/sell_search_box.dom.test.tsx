// @vitest-environment jsdom
// The selling screen's search box over the real program, on a clock the test moves: when it
// searches, that an older answer never replaces a newer one, picking with the arrows and Enter,
// and what Enter does with a code no product has or a deactivated product's barcode.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import { seedBarcode } from '../../test_support/catalogue_seeds';
import { HOST_WAIT, startFrameHost, testContext, openNewStore, ensureStoreRows, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, type SeededProduct } from '../../test_support/seeds';
import { findByBarcode } from './barcode_reads';
import { searchScannedCode } from './scanned_code_search';
import { searchSellable } from './search_sellable';
import { SellSearchBox } from './SellSearchBox';

// The real searches, counted in one log, and held back when a test asks.
const gate = vi.hoisted(() => ({
  hold: null as Promise<void> | null,
  barcodeHold: null as Promise<void> | null,
  log: [] as [string, string, number][],
}));
vi.mock('./search_sellable', async (original) => {
  const real = await original<typeof import('./search_sellable')>();
  return {
    ...real,
    searchSellable: vi.fn(async (...args: Parameters<typeof real.searchSellable>) => {
      gate.log.push(['search', args[1], args[2] ?? 20]);
      const held = gate.hold;
      gate.hold = null;
      if (held !== null) await held;
      return real.searchSellable(...args);
    }),
    searchSellableByText: vi.fn(async (...args: Parameters<typeof real.searchSellableByText>) => {
      gate.log.push(['byText', args[1], args[2] ?? 20]);
      return real.searchSellableByText(...args);
    }),
  };
});
vi.mock('./scanned_code_search', async (original) => {
  const real = await original<typeof import('./scanned_code_search')>();
  return {
    ...real,
    searchScannedCode: vi.fn(async (...args: Parameters<typeof real.searchScannedCode>) => {
      gate.log.push(['search', args[1], args[2]]);
      const held = gate.hold;
      gate.hold = null;
      if (held !== null) await held;
      return real.searchScannedCode(...args);
    }),
  };
});
vi.mock('./barcode_reads', async (original) => {
  const real = await original<typeof import('./barcode_reads')>();
  return {
    ...real,
    findByBarcode: vi.fn(async (...args: Parameters<typeof real.findByBarcode>) => {
      const held = gate.barcodeHold;
      gate.barcodeHold = null;
      if (held !== null) await held;
      return real.findByBarcode(...args);
    }),
  };
});

/** The searches started, scanned codes' included, as [text, limit]. */
const searches = () => gate.log.filter(([kind]) => kind === 'search').map(([, text, limit]) => [text, limit]);
/** The searches by text that followed a scanned code's barcode read. */
const textSearchesAfterScans = () => gate.log.filter(([kind]) => kind === 'byText').map(([, text]) => text);

describe('SellSearchBox', () => {
  let fh: FrameHost;
  let c: TestContext;
  let panadol: SeededProduct;
  const panadolCode = '8964000000028';
  const onAdd = vi.fn();
  const onUnknownCode = vi.fn();
  const onMissedSale = vi.fn();

  beforeAll(async () => {
    fh = await startFrameHost();
    c = testContext(await openNewStore());
    await ensureStoreRows(c);
    const units = [
      { name: 'Tablet', factor: 1 },
      { name: 'Strip', factor: 10 },
    ];
    panadol = await seedProduct(c, { name: 'Panadol', strength: '500mg', units });
    await seedBatch(c, { product: panadol, packUnit: panadol.units[1], qty: 200, mrpPerPack: 12_000 });
    const cf = await seedProduct(c, { name: 'Panadol CF', units });
    await seedBatch(c, { product: cf, packUnit: cf.units[1], qty: 50, mrpPerPack: 15_000 });
    await seedProduct(c, { name: 'Zentel', units });
    const old = await seedProduct(c, { name: 'Oldcin', isActive: false, units });
    await seedBarcode(c, old.id, old.units[1].id, '8964000000011');
    await seedBarcode(c, panadol.id, panadol.units[1].id, panadolCode);
    appStore.setState({ ctx: c });
  });
  afterAll(async () => {
    appStore.setState({ ctx: null });
    await fh?.stop();
  });

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.mocked(searchSellable).mockClear();
    vi.mocked(searchScannedCode).mockClear();
    gate.log.length = 0;
    render(
      <I18nextProvider i18n={messages}>
        <SellSearchBox onAdd={onAdd} onUnknownCode={onUnknownCode} onMissedSale={onMissedSale} />
      </I18nextProvider>,
    );
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    onAdd.mockReset();
    onUnknownCode.mockReset();
    onMissedSale.mockReset();
  });

  const box = () => screen.getByRole('combobox', { name: 'Scan or search medicine' }) as HTMLInputElement;
  const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
  const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
  const optionNames = () => screen.queryAllByRole('option').map((option) => option.textContent ?? '');
  const press = (key: string) => act(async () => void fireEvent.keyDown(box(), { key }));

  it('searches once, 120 ms after the last key; a scanned code at once; "/" comes back to the box', async () => {
    fireEvent.keyDown(document.body, { key: '/' });
    expect(document.activeElement).toBe(box());
    for (const text of ['p', 'pa', 'pan']) {
      type(text);
      await wait(100);
    }
    expect(searches()).toEqual([]);
    await wait(19);
    expect(searches()).toEqual([]);
    await wait(1);
    expect(searches()).toEqual([['pan', 12]]);
    await vi.waitFor(() => expect(optionNames()).toHaveLength(2), HOST_WAIT);
    expect(optionNames()[0]).toMatch(/^Panadol 500mg.*Rs 120\/Strip$/);
    expect(screen.getAllByRole('option')[0].getAttribute('aria-selected')).toBe('true');

    type('8964000000999');
    expect(searches()).toEqual([
      ['pan', 12],
      ['8964000000999', 12],
    ]);
    await vi.waitFor(() => expect(screen.getByText('No medicine found')).toBeTruthy(), HOST_WAIT);
    fireEvent.click(screen.getByRole('button', { name: 'Note as missed sale' }));
    expect(onMissedSale).toHaveBeenCalledExactlyOnceWith('8964000000999');
  });

  it('never shows a late answer for an older text', async () => {
    let release!: () => void;
    gate.hold = new Promise((resolve) => (release = resolve));
    type('pan');
    await wait(120);
    type('zen');
    await wait(120);
    await vi.waitFor(() => expect(optionNames()).toEqual([expect.stringMatching(/^Zentel/)]), HOST_WAIT);
    release();
    // The held search for "pan" answers now; give it time to arrive.
    await vi.waitFor(() => expect(vi.mocked(searchSellable).mock.results[0].type).toBe('return'), HOST_WAIT);
    await act(async () => {
      await vi.mocked(searchSellable).mock.results[0].value;
    });
    expect(optionNames()).toEqual([expect.stringMatching(/^Zentel/)]);
  });

  it('lets a scanner\'s digits wait behind a running search: only the newest starts, and Enter forgets it', async () => {
    let release!: () => void;
    gate.hold = new Promise((resolve) => (release = resolve));
    const code = '8964000000011';
    for (let n = 6; n <= code.length; n++) type(code.slice(0, n));
    expect(searches()).toEqual([['896400', 12]]);
    release();
    await vi.waitFor(() => expect(searches()).toEqual([['896400', 12], [code, 12]]), HOST_WAIT);
    // That search answers before the next digits come, so the next one starts at once.
    await act(async () => {
      await vi.mocked(searchScannedCode).mock.results[1].value;
    });

    // Enter while a code waits: the waiting search never starts.
    gate.hold = new Promise((resolve) => (release = resolve));
    type('896400000');
    type(code);
    await press('Enter');
    release();
    await vi.waitFor(() => expect(screen.getByRole('status')).toBeTruthy(), HOST_WAIT);
    await wait(120);
    expect(searches()).toHaveLength(3);
  });

  it('reads a scanned code\'s barcode first, and searches by text only while no later digit came', async () => {
    let release!: () => void;
    gate.barcodeHold = new Promise((resolve) => (release = resolve));
    type('896400');
    type('8964000');
    release();
    await vi.waitFor(() => expect(textSearchesAfterScans()).toEqual(['8964000']), HOST_WAIT);
    expect(searches()).toEqual([
      ['896400', 12],
      ['8964000', 12],
    ]);

    // A code a product has answers that product alone, with no search by text.
    type(panadolCode);
    await vi.waitFor(() => expect(optionNames()).toEqual([expect.stringMatching(/^Panadol 500mg/)]), HOST_WAIT);
    expect(textSearchesAfterScans()).toEqual(['8964000']);
  });

  it('adds a scanned code on Enter with the barcode read its own search sent, answered or still running', async () => {
    const barcodeReads = () => vi.mocked(findByBarcode).mock.calls.filter(([, code]) => code === panadolCode).length;
    vi.mocked(findByBarcode).mockClear();
    type(panadolCode);
    await vi.waitFor(() => expect(optionNames()).toEqual([expect.stringMatching(/^Panadol 500mg/)]), HOST_WAIT);
    await press('Enter');
    await vi.waitFor(() => expect(onAdd).toHaveBeenCalledTimes(1), HOST_WAIT);
    expect([onAdd.mock.calls[0][0].name, onAdd.mock.calls[0][1], barcodeReads()]).toEqual(['Panadol', panadol.units[1].id, 1]);

    // Enter while that read is under way waits for it rather than sending another.
    let release!: () => void;
    gate.barcodeHold = new Promise((resolve) => (release = resolve));
    type(panadolCode);
    await press('Enter');
    release();
    await vi.waitFor(() => expect(onAdd).toHaveBeenCalledTimes(2), HOST_WAIT);
    expect([onAdd.mock.calls[1][0].name, barcodeReads()]).toEqual(['Panadol', 2]);

    // A text typed again after a change is read afresh.
    type('89640');
    type(panadolCode);
    await vi.waitFor(() => expect(barcodeReads()).toBe(3), HOST_WAIT);
  });

  it('adds the selected result in its default unit, then clears', async () => {
    type('pan');
    await wait(120);
    await vi.waitFor(() => expect(optionNames()).toHaveLength(2), HOST_WAIT);
    await press('ArrowDown');
    await press('ArrowDown');
    expect(screen.getAllByRole('option')[1].getAttribute('aria-selected')).toBe('true');
    await press('ArrowUp');
    await press('Enter');
    await vi.waitFor(() => expect(onAdd).toHaveBeenCalledTimes(1), HOST_WAIT);
    const [product, unitId] = onAdd.mock.calls[0];
    expect([product.name, unitId]).toEqual(['Panadol', panadol.units[1].id]);
    expect(box().value).toBe('');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('takes an unknown 13-digit code to the dialog, and a deactivated barcode to a notice', async () => {
    type('8964000000999');
    await press('Enter');
    await vi.waitFor(() => expect(onUnknownCode).toHaveBeenCalledExactlyOnceWith('8964000000999'), HOST_WAIT);
    expect(box().value).toBe('');

    type(' 8964000000011 ');
    await press('Enter');
    const notice = await vi.waitFor(() => screen.getByRole('status'), HOST_WAIT);
    expect(notice.textContent).toBe('Oldcin has this barcode but is deactivated. Turn it back on in Inventory (Show inactive).');
    expect(box().value).toBe('');
    expect(onUnknownCode).toHaveBeenCalledTimes(1);
    expect(onAdd).not.toHaveBeenCalled();

    // Escape clears the text and closes the list.
    type('zen');
    await wait(120);
    await vi.waitFor(() => expect(within(screen.getByRole('listbox')).getAllByRole('option')).toHaveLength(1), HOST_WAIT);
    await press('Escape');
    expect([box().value, screen.queryByRole('listbox')]).toEqual(['', null]);
  });
});
