// The thermal print flow: a receipt (or any raw document, such as the drawer kick) sent to this
// PC's receipt printer. Neither function throws: a sale is saved before it prints, so a printer
// that is missing or failing comes back as a result the caller turns into its own message.
import { nativeCommands, serviceReply, toServiceError } from '../../data';
import type { StoreSettings } from '../../kit/store/store_settings';
import { fiscalLogoRaster, storeLogoRaster } from './logo_rasters';
import { softwareRegistrationNo } from './fiscal_connection';
import type { ReceiptData } from './receipt_data';
import { renderReceiptEscPos } from './render_receipt_escpos';

export type PrintResult = { ok: true } | { ok: false; reason: 'no_printer' } | { ok: false; reason: 'failed'; error: Error };

/** The PC's printer settings and the store's logo, as `loadStoreSettings` gives them. */
export type PrinterSettings = Pick<StoreSettings, 'printerName' | 'paperWidth' | 'cashDrawer' | 'logo'>;

const NO_PRINTER: PrintResult = { ok: false, reason: 'no_printer' };

async function sendRaw(printerName: string, document: string, bytes: () => Promise<Uint8Array>): Promise<PrintResult> {
  try {
    await serviceReply(nativeCommands.printRaw(printerName, document, await bytes()));
    return { ok: true };
  } catch (failure) {
    return { ok: false, reason: 'failed', error: toServiceError(failure) };
  }
}

export function printReceipt(
  receipt: ReceiptData,
  settings: PrinterSettings,
  { openDrawer = false }: { openDrawer?: boolean } = {},
): Promise<PrintResult> {
  if (settings.printerName === '') return Promise.resolve(NO_PRINTER);
  return sendRaw(settings.printerName, receipt.number, async () => {
    // Only a sale the tax authority accepted prints its mark and the registration number.
    const accepted = receipt.fiscal?.status === 'accepted';
    const [logo, fiscalLogo, registrationNo] = await Promise.all([
      storeLogoRaster(settings),
      accepted ? fiscalLogoRaster() : null,
      accepted ? softwareRegistrationNo() : null,
    ]);
    return renderReceiptEscPos(receipt, {
      width: settings.paperWidth === 58 ? 58 : 80,
      openDrawer: openDrawer && settings.cashDrawer,
      logo,
      fiscalLogo,
      softwareRegistrationNo: registrationNo,
    });
  });
}

/** A document of ready bytes, such as "Open drawer" with the kick after a cash refund. */
export function printRawDocument(settings: Pick<PrinterSettings, 'printerName'>, document: string, bytes: Uint8Array): Promise<PrintResult> {
  if (settings.printerName === '') return Promise.resolve(NO_PRINTER);
  return sendRaw(settings.printerName, document, async () => bytes);
}
