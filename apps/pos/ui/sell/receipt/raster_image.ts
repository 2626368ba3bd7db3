// A logo as the printer's 1-bit raster, and the two pure halves of making one: the size it is
// printed at and the thresholding of drawn pixels. Only the drawing itself needs a page
// (rasterize_image.ts).

/**
 * `width` dots (a multiple of 8, at least 8) by `height` dots (at least 1); `data` holds the
 * rows top to bottom, 8 dots a byte, the leftmost dot in the most significant bit, set = black.
 */
export interface RasterImage {
  width: number;
  height: number;
  data: Uint8Array;
}

/** A logo taller than this would push the shop's name down the paper. */
const MAX_HEIGHT = 160;

/**
 * The printed size of an image: never enlarged, at most `maxWidth` wide and 160 high, the
 * width cut down to whole bytes. The scale min(1, maxWidth / w, 160 / h) is applied to each
 * side without going through the fraction, so that a limit that binds is met exactly (10000 ×
 * 384 / 10000 would come out a hair under 384 and lose a byte).
 */
export function rasterSize(naturalWidth: number, naturalHeight: number, maxWidth: number): { width: number; height: number } {
  const scaledWidth = Math.min(naturalWidth, maxWidth, (naturalWidth * MAX_HEIGHT) / naturalHeight);
  const scaledHeight = Math.min(naturalHeight, (naturalHeight * maxWidth) / naturalWidth, MAX_HEIGHT);
  return {
    width: Math.max(8, Math.floor(scaledWidth / 8) * 8),
    height: Math.max(1, Math.round(scaledHeight)),
  };
}

/**
 * Drawn RGBA pixels (`width` × `height`, 4 bytes each) to a raster: a dot is black when it is
 * more than faintly opaque and darker than mid grey.
 */
export function thresholdRgba(rgba: ArrayLike<number>, width: number, height: number): RasterImage {
  const rowBytes = width / 8;
  const data = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const p = (y * width + x) * 4;
      // Luminance 0.299 R + 0.587 G + 0.114 B below 128, in thousandths so that mid grey
      // (exactly 128) is not pushed under the line by rounding.
      const luminance = 299 * rgba[p] + 587 * rgba[p + 1] + 114 * rgba[p + 2];
      if (rgba[p + 3] > 64 && luminance < 128_000) data[(y * width + x) >> 3] |= 0x80 >> (x & 7);
    }
  }
  return { width, height, data };
}
