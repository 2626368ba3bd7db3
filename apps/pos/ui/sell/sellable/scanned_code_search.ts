// The counter's search for a text a scanner types: digit after digit, each a code of its own
// from the sixth on. The barcode read goes first and answers alone when it finds the code;
// the search by text follows only while no later key has outdated this text, so a scanner's
// digits never each start a search of the products by text ahead of the Enter that ends them.
import type { DomainContext } from '../../data';
import { findByBarcode } from './barcode_reads';
import { searchSellableByText } from './search_sellable';
import type { SellableProduct } from './sellable_products';

/**
 * searchSellable's answer for the code; null when `stillWanted` said no before the text search.
 * `barcodeRead` answers the code's barcode read (`findByBarcode`) when the caller sent it.
 */
export async function searchScannedCode(
  ctx: DomainContext,
  code: string,
  limit: number,
  stillWanted: () => boolean,
  barcodeRead: () => Promise<SellableProduct | null> = () => findByBarcode(ctx, code),
): Promise<SellableProduct[] | null> {
  const query = code.trim();
  const scanned = await barcodeRead();
  if (scanned !== null) return [scanned];
  if (!stillWanted()) return null;
  return searchSellableByText(ctx, query, limit);
}
