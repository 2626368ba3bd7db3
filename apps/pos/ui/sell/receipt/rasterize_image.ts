// A logo drawn on the page's canvas and turned into the printer's raster. This is the only
// part of the raster work that needs a page; without one (a test runner, a worker) there is no
// logo, and a logo that cannot be loaded or drawn is left off rather than failing the receipt.
import { rasterSize, thresholdRgba, type RasterImage } from './raster_image';

/** `source` is anything an <img> can show (a data: URL, a page asset); null when it cannot be printed. */
export async function rasterizeImage(source: string, maxWidth = 256): Promise<RasterImage | null> {
  if (typeof document === 'undefined') return null;
  const image = await loadImage(source);
  if (image === null) return null;
  const { width, height } = rasterSize(image.naturalWidth, image.naturalHeight, maxWidth);
  try {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (ctx === null) return null;
    // Transparent parts print as paper, not as whatever the surface starts with.
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, width, height);
    ctx.drawImage(image, 0, 0, width, height);
    return thresholdRgba(ctx.getImageData(0, 0, width, height).data, width, height);
  } catch {
    // A foreign image taints the canvas and its pixels cannot be read back.
    return null;
  }
}

function loadImage(source: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = source;
  });
}
