// The bytes the printer form sends: its test slip and the drawer kick, with the document names
// the print queue shows for them.
import { renderSlipEscPos } from '../../sell';

export const TEST_PRINT_DOCUMENT = 'Test print';
export const OPEN_DRAWER_DOCUMENT = 'Open drawer';

export function paperWidthText(width: number): string {
  return width === 58 ? '58 mm' : '80 mm';
}

export interface TestSlipTexts {
  title: string;
  printerLabel: string;
  paperLabel: string;
  footer: string;
}

export function testSlipBytes(texts: TestSlipTexts, printerName: string, paperWidth: number, cashDrawer: boolean): Uint8Array {
  return renderSlipEscPos(
    texts.title,
    [
      [texts.printerLabel, printerName],
      [texts.paperLabel, paperWidthText(paperWidth)],
    ],
    { width: paperWidth, openDrawer: cashDrawer, footer: texts.footer },
  );
}
