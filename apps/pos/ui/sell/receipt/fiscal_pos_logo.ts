// The tax authority's point-of-sale mark printed beside the QR code of a reported sale. It is an
// image of our own shipped with the page; the real mark can replace the file without code changes.
import fiscalPosLogoUrl from './fiscal_pos_logo.svg?url';

export const FISCAL_POS_LOGO_URL: string = fiscalPosLogoUrl;
