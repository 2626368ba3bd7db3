// A QR code as an inline SVG element with no quiet zone: one unit per module, so the page's CSS
// alone decides its printed size. Synchronous, so a printout can be built in one pass; the
// library's own SVG writer only answers through a callback or a promise.
import { create } from 'qrcode';

/** Error correction M, the level the thermal receipt's QR code uses too. */
export function qrSvg(payload: string): string {
  const { size, data } = create(payload, { errorCorrectionLevel: 'M' }).modules;
  let path = '';
  for (let row = 0; row < size; row++) {
    for (let col = 0; col < size; ) {
      if (!data[row * size + col]) {
        col++;
        continue;
      }
      // One rectangle per horizontal run of dark modules keeps the path short.
      const start = col;
      while (col < size && data[row * size + col]) col++;
      const run = col - start;
      path += `M${start} ${row}h${run}v1h-${run}z`;
    }
  }
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" shape-rendering="crispEdges">` +
    `<path fill="#000" d="${path}"/></svg>`
  );
}
