import { describe, expect, it } from 'vitest';

import { drawerKickBytes, renderSlipEscPos } from './escpos';

const ascii = (bytes: Uint8Array) => Array.from(bytes, (b) => (b >= 0x20 && b <= 0x7e ? String.fromCharCode(b) : b === 0x0a ? '\n' : '.')).join('');
const endsWith = (bytes: Uint8Array, tail: number[]) => Array.from(bytes.slice(bytes.length - tail.length)).join() === tail.join();

const CUT = [0x1d, 0x56, 66, 0];
const KICK = [0x1b, 0x70, 0, 25, 250];

describe('renderSlipEscPos', () => {
  it('lays out a 58 mm slip byte for byte', () => {
    const bytes = renderSlipEscPos('TEST', [['Printer', 'BC-85']], { width: 58, openDrawer: false, footer: 'Bye' });
    const text = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
    const rule = [...text('-'.repeat(32)), 0x0a];
    expect(Array.from(bytes)).toEqual([
      0x1b, 0x40,
      0x1b, 0x61, 1, 0x1b, 0x45, 1, ...text('TEST'), 0x0a, 0x1b, 0x45, 0, 0x1b, 0x61, 0,
      ...rule,
      ...text('Printer' + ' '.repeat(32 - 7 - 5) + 'BC-85'), 0x0a,
      ...rule,
      0x1b, 0x61, 1, ...text('Bye'), 0x0a,
      0x0a, 0x0a, 0x0a,
      ...CUT,
    ]);
  });

  it.each([
    // width, drawer, what the slip must show
    { width: 80, openDrawer: true, rule: 48, kick: true },
    { width: 58, openDrawer: true, rule: 32, kick: true },
    { width: 76, openDrawer: false, rule: 48, kick: false },
  ])('paper $width mm, drawer $openDrawer', ({ width, openDrawer, rule, kick }) => {
    const bytes = renderSlipEscPos('T', [['Paper width', `${width} mm`]], { width, openDrawer });
    const lines = ascii(bytes).split('\n');
    expect(lines).toContain('-'.repeat(rule));
    expect(lines.find((l) => l.startsWith('Paper width'))).toHaveLength(rule);
    expect(endsWith(bytes, kick ? [...CUT, ...KICK] : CUT)).toBe(true);
  });

  it('cuts the label of a row too long for the paper, never the value, and folds what the printer cannot show', () => {
    const rows: [string, string][] = [
      ['Printer', 'Counter 2 receipt printer USB'],
      ['Printer', 'A very long shared printer name on the back office PC'],
      ['Café', 'Caisse “Front” – 2'],
    ];
    const lines = ascii(renderSlipEscPos('T', rows, { width: 58, openDrawer: false })).split('\n');
    expect(lines).toContain('Pr Counter 2 receipt printer USB');
    expect(lines).toContain(' A very long shared printer name on the back office PC');
    expect(lines).toContain('Cafe' + ' '.repeat(32 - 4 - 18) + 'Caisse "Front" - 2');
  });
});

it('drawerKickBytes initialises the printer and kicks the drawer', () => {
  expect(Array.from(drawerKickBytes())).toEqual([0x1b, 0x40, ...KICK]);
});
