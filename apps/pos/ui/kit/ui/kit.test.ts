import { describe, expect, it } from 'vitest';

import { cn } from './cn';
import { placeInfoTip } from './info_tip_placement';
import { filterInput } from './input_filter';
import { pagerRange } from './pager_range';
import { SPINNER_CLASSES } from './Spinner';
import { acceptPin, completesByEnter, completesByTyping } from './pin_entry';

describe('UI kit rules', () => {
  it('filters typed text by input mode', () => {
    const cases: [string, string | undefined, boolean, string][] = [
      ['12a3', 'numeric', false, '123'],
      ['1.5.0', 'decimal', false, '1.50'],
      ['a1,2.3.4', 'decimal', false, '12.34'],
      ['.5', 'decimal', false, '.5'],
      ['-3', 'decimal', false, '3'],
      ['+92 (300) 123-4567 x9', 'tel', false, '+92 (300) 123-4567 9'],
      ['abc-12', undefined, true, 'ABC-12'],
      ['abc', 'text', false, 'abc'],
      ['inv9', 'numeric', true, '9'],
    ];
    for (const [typed, mode, upper, want] of cases) expect(filterInput(typed, mode, upper), `${typed} ${mode}`).toBe(want);
  });

  it("gives the spinner's own classes as the merge would, so it may skip the merge", () => {
    expect(cn(SPINNER_CLASSES)).toBe(SPINNER_CLASSES);
    expect(cn(SPINNER_CLASSES, 'size-4 border-r-current')).toBe(
      'inline-block shrink-0 animate-spin rounded-full border-2 border-current size-4 border-r-current',
    );
  });

  it('clamps the pager to its pages', () => {
    expect(pagerRange(1, 50, 0)).toEqual({ page: 1, pageCount: 1, from: 0, to: 0 });
    expect(pagerRange(1, 50, 120)).toEqual({ page: 1, pageCount: 3, from: 1, to: 50 });
    expect(pagerRange(3, 50, 120)).toEqual({ page: 3, pageCount: 3, from: 101, to: 120 });
    expect(pagerRange(9, 50, 120)).toEqual({ page: 3, pageCount: 3, from: 101, to: 120 });
    expect(pagerRange(0, 50, 120)).toEqual({ page: 1, pageCount: 3, from: 1, to: 50 });
    expect(pagerRange(2, 50, 100)).toEqual({ page: 2, pageCount: 2, from: 51, to: 100 });
  });

  it('keeps PIN entry to digits and completes at the length', () => {
    expect(acceptPin('1a2 3', 4)).toBe('123');
    expect(acceptPin('123456', 4)).toBe('1234');
    expect(completesByTyping('123', '1234', 4)).toBe(true);
    expect(completesByTyping('', '1234', 4)).toBe(true); // pasted
    expect(completesByTyping('1234', '1234', 4)).toBe(false); // a non-digit typed after a full PIN
    expect(completesByEnter('1234', 6)).toBe(true);
    expect(completesByEnter('123', 6)).toBe(false);
    expect(completesByEnter('1234', 4)).toBe(false);
  });

  it('places the info bubble below, or above near the bottom, inside the window', () => {
    const box = (left: number, top: number) => ({ left, top, bottom: top + 16, width: 16 });
    expect(placeInfoTip(box(400, 100), 1366, 800)).toEqual({ left: 296, y: 122, above: false });
    // 71 px left under the button → above it.
    expect(placeInfoTip(box(400, 713), 1366, 800)).toEqual({ left: 296, y: 707, above: true });
    expect(placeInfoTip(box(400, 712), 1366, 800).above).toBe(false);
    // Kept 8 px from either side.
    expect(placeInfoTip(box(2, 100), 1366, 800).left).toBe(8);
    expect(placeInfoTip(box(1360, 100), 1366, 800).left).toBe(1366 - 8 - 224);
  });

  it('lets a later class win over a conflicting one, token colours included', () => {
    expect(cn('h-9 px-3', 'h-11')).toBe('px-3 h-11');
    expect(cn('bg-primary text-on-primary', 'bg-danger')).toBe('text-on-primary bg-danger');
    expect(cn('text-[13px] text-ink', 'text-muted')).toBe('text-[13px] text-muted');
  });
});
