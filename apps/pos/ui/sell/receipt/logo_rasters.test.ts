import { expect, it } from 'vitest';

import { fiscalLogoRaster, storeLogoRaster } from './logo_rasters';
import { rasterizeImage } from './rasterize_image';

// Receipts are also rendered where there is no page (the services under test in Node): they
// then print without logos rather than failing. The drawing itself is tested in a browser.
it('gives no raster without a page to draw on', async () => {
  const dot = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==';
  expect(await rasterizeImage(dot)).toBeNull();
  expect(await storeLogoRaster({ logo: dot, paperWidth: 80 })).toBeNull();
  expect(await fiscalLogoRaster()).toBeNull();
});
