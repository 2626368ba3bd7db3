// @vitest-environment jsdom
// Printing through a hidden frame: when the dialog is asked for, when the frame goes, where the
// focus goes after it, and the A4 receipt's trip through it. The frame's print() is stubbed (jsdom has no dialog), and so is the
// fiscal connection, which no test host can answer yet.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands } from '../../data';
import { printHtml } from '../../kit/print/print_html';
import { printReceiptA4 } from './print_receipt_a4';
import type { ReceiptData, ReceiptFiscal } from './receipt_data';

const frames = () => [...document.body.querySelectorAll('iframe')];

/** Stubs the dialog of the frame printHtml just made, recording calls in order. */
function stubDialog(calls: string[]): HTMLIFrameElement {
  const [frame] = frames();
  const win = frame.contentWindow!;
  vi.spyOn(win, 'focus').mockImplementation(() => calls.push('focus'));
  vi.spyOn(win, 'print').mockImplementation(() => calls.push('print'));
  return frame;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  for (const frame of frames()) frame.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('printHtml', () => {
  it('writes the document into a hidden frame and asks for the dialog 50 ms later', () => {
    printHtml('<!doctype html><title>INV-1</title><p>Hello</p>');
    const calls: string[] = [];
    const frame = stubDialog(calls);
    expect(frame.getAttribute('aria-hidden')).toBe('true');
    expect([frame.style.position, frame.style.width, frame.style.height, frame.style.borderStyle || frame.style.border]).toEqual([
      'fixed',
      '0px',
      '0px',
      expect.stringMatching(/^(none|0|0px)$/),
    ]);
    expect(frame.contentDocument?.title).toBe('INV-1');
    expect(frame.contentDocument?.body.textContent).toBe('Hello');

    vi.advanceTimersByTime(49);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual(['focus', 'print']);
  });

  it('removes the frame 1,000 ms after printing finishes, and not before', () => {
    printHtml('<p>x</p>');
    const frame = stubDialog([]);
    vi.advanceTimersByTime(50);
    vi.advanceTimersByTime(5_000);
    expect(frame.isConnected).toBe(true);

    frame.contentWindow!.dispatchEvent(new Event('afterprint'));
    vi.advanceTimersByTime(999);
    expect(frame.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(frames()).toEqual([]);
  });

  it('gives the focus back to the control that asked for the printout once printing ends', () => {
    const a4 = document.createElement('button');
    const other = document.createElement('button');
    document.body.append(a4, other);
    /** Prints with the frame taking the focus as an engine's dialog does; answers the frame. */
    const printFrom = (control: HTMLElement, whilePrinting: () => void = () => {}) => {
      control.focus();
      printHtml('<p>x</p>');
      const frame = frames().at(-1)!;
      vi.spyOn(frame.contentWindow!, 'focus').mockImplementation(() => frame.focus());
      vi.spyOn(frame.contentWindow!, 'print').mockImplementation(whilePrinting);
      vi.advanceTimersByTime(50);
      return frame;
    };

    let focusedWhilePrinting: Element | null = null;
    const frame = printFrom(a4, () => (focusedWhilePrinting = document.activeElement));
    expect([focusedWhilePrinting, document.activeElement]).toEqual([frame, a4]);
    // An engine whose print() returns at once puts the focus in the frame as its dialog closes.
    frame.focus();
    frame.contentWindow!.dispatchEvent(new Event('afterprint'));
    expect(document.activeElement).toBe(a4);

    // What the user focused meanwhile keeps the focus.
    printFrom(a4, () => other.focus());
    expect(document.activeElement).toBe(other);
    a4.remove();
    other.remove();
  });

  it('removes a frame without a document at once and prints nothing', () => {
    vi.spyOn(HTMLIFrameElement.prototype, 'contentDocument', 'get').mockReturnValue(null);
    const print = vi.fn();
    vi.spyOn(window, 'print').mockImplementation(print);
    printHtml('<p>x</p>');
    expect(frames()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
    expect(print).not.toHaveBeenCalled();
  });
});

describe('printReceiptA4', () => {
  const receipt = (fiscal: ReceiptFiscal | null): ReceiptData => ({
    kind: 'sale',
    duplicate: true,
    storeName: 'Shifa Pharmacy',
    drugLicenseNo: '',
    address: '',
    phone: '',
    ntn: '',
    strn: '',
    logo: null,
    footer: '',
    number: 'INV-2025-000123',
    originalInvoiceNo: null,
    date: Date.UTC(2025, 0, 5, 10, 7),
    cashierName: 'Ayesha',
    counterName: null,
    customerName: 'A&B <Pharma>',
    doctorName: null,
    lines: [],
    subtotal: 0,
    discount: 0,
    tax: 0,
    total: 0,
    payments: [],
    payTo: [],
    customerBalance: null,
    vendorCredit: null,
    fiscal,
  });
  const accepted: ReceiptFiscal = { status: 'accepted', invoiceNo: 'F-1', qrPayload: 'q', serviceFee: 0, sandbox: false };

  it.each([
    ['an accepted block asks for and prints the registration number', accepted, 1, true],
    ['a pending block never asks', { status: 'pending', sandbox: false } as ReceiptFiscal, 0, false],
    ['no fiscal block never asks', null, 0, false],
  ])('%s', async (_, fiscal, asked, printsNumber) => {
    const connection = vi
      .spyOn(nativeCommands, 'fiscalConnection')
      .mockResolvedValue({ stage: 'live', sandbox: false, needsKelvo: false, rulebookVersion: 3, softwareRegistrationNo: 'REG-9' });
    await printReceiptA4(receipt(fiscal));
    const calls: string[] = [];
    const frame = stubDialog(calls);
    const doc = frame.contentDocument!;
    expect(connection).toHaveBeenCalledTimes(asked);
    expect(doc.title).toBe('INV-2025-000123');
    expect(doc.body.textContent).toContain('A&B <Pharma>');
    expect(doc.body.textContent).toContain('DUPLICATE');
    expect(doc.body.textContent?.includes('Software reg. no: REG-9')).toBe(printsNumber);
    vi.advanceTimersByTime(50);
    expect(calls).toEqual(['focus', 'print']);
  });

});
