import { describe, expect, it } from 'vitest';

import { rasterSize, thresholdRgba } from './raster_image';

describe('rasterSize', () => {
  it.each([
    // natural width × height, max width → printed width × height
    [1000, 400, 384, 384, 154],
    [200, 200, 256, 160, 160],
    // Never enlarged; the width cut down to whole bytes.
    [100, 50, 256, 96, 50],
    [5, 3, 256, 8, 3],
    [3000, 10, 384, 384, 1],
    // 10000 × (384 / 10000) falls a hair under 384 in floating point; the limit is met exactly.
    [10_000, 1, 384, 384, 1],
    [100, 1600, 256, 8, 160],
  ])('%i × %i at %i → %i × %i', (w, h, maxWidth, width, height) => {
    expect(rasterSize(w, h, maxWidth)).toEqual({ width, height });
  });
});

describe('thresholdRgba', () => {
  it('sets a bit, leftmost dot first, for each opaque dot darker than mid grey', () => {
    const white = [255, 255, 255, 255];
    const dots = (row: number[][]) => [...row, ...Array<number[]>(16 - row.length).fill(white)];
    const rgba = [
      // Grey 127 is dark, 128 is not; black at alpha 64 is too faint, at 65 it prints.
      ...dots([[127, 127, 127, 255], [128, 128, 128, 255], [0, 0, 0, 64], [0, 0, 0, 65], white, white, white, white, [0, 0, 0, 255]]),
      // Luminance weighs green most: red and blue print, green does not; the last dot of the row.
      ...dots([[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], ...Array<number[]>(12).fill(white), [0, 0, 0, 255]]),
    ].flat();
    const raster = thresholdRgba(rgba, 16, 2);
    expect(raster.width).toBe(16);
    expect(raster.height).toBe(2);
    expect(Array.from(raster.data)).toEqual([0b1001_0000, 0b1000_0000, 0b1010_0000, 0b0000_0001]);
  });
});
