// The two logos a receipt may print, rasterized once and kept: the shop's own (from its
// settings) and the tax authority's mark beside a reported sale's QR code. Printing follows
// every sale, so neither image is decoded and thresholded again while it is unchanged. The
// caches live for the page's life; they hold promises so calls made while one is drawing share it.
import type { StoreSettings } from '../../kit/store/store_settings';
import { FISCAL_POS_LOGO_URL } from './fiscal_pos_logo';
import type { RasterImage } from './raster_image';
import { rasterizeImage } from './rasterize_image';

/** The tax authority's mark is printed no wider than a 58 mm roll allows. */
const FISCAL_LOGO_WIDTH = 256;

let storeLogo: { source: string; maxWidth: number; raster: Promise<RasterImage | null> } | null = null;
let fiscalLogo: Promise<RasterImage | null> | null = null;

/** The shop's logo for this PC's paper: 256 dots wide at most on 58 mm, 384 otherwise; null without one. */
export function storeLogoRaster(settings: Pick<StoreSettings, 'logo' | 'paperWidth'>): Promise<RasterImage | null> {
  const source = settings.logo;
  if (source === null || source === '') return Promise.resolve(null);
  const maxWidth = settings.paperWidth === 58 ? 256 : 384;
  // Only the last logo is kept: a changed logo or paper width replaces it.
  if (storeLogo === null || storeLogo.source !== source || storeLogo.maxWidth !== maxWidth) {
    storeLogo = { source, maxWidth, raster: rasterizeImage(source, maxWidth) };
  }
  return storeLogo.raster;
}

/** The tax authority's point-of-sale mark; a mark that failed to draw stays null for the page's life. */
export function fiscalLogoRaster(): Promise<RasterImage | null> {
  fiscalLogo ??= rasterizeImage(FISCAL_POS_LOGO_URL, FISCAL_LOGO_WIDTH);
  return fiscalLogo;
}
