// EscPosBuilder: the one place ESC/POS commands are spelled out. The receipt, the test slip and
// the drawer kick are all built with it. Every method appends and returns the builder so calls
// chain; text always goes through the ASCII folding, so user text can never smuggle a control
// byte to the printer.
import type { RasterImage } from './raster_image';
import { toReceiptAscii } from './receipt_ascii';

export const ESC = 27;
export const GS = 29;
export const LF = 10;

export type EscPosAlign = 'left' | 'center' | 'right';

/** GS ( k: the prefix of every QR code function. */
const QR = [GS, 40, 107] as const;

function asciiCodes(text: string): number[] {
  return Array.from(toReceiptAscii(text), (ch) => ch.charCodeAt(0));
}

export class EscPosBuilder {
  private bytes: number[] = [];

  raw(...bytes: number[]): this {
    return this.append(bytes);
  }

  text(s: string): this {
    return this.append(asciiCodes(s));
  }

  line(s = ''): this {
    return this.text(s).raw(LF);
  }

  /** ESC a n; anything but left and center aligns right. */
  align(a: EscPosAlign): this {
    return this.raw(ESC, 97, a === 'left' ? 0 : a === 'center' ? 1 : 2);
  }

  bold(on: boolean): this {
    return this.raw(ESC, 69, on ? 1 : 0);
  }

  /** GS ! n: width and height as multiples of the normal character, 1 to 8. */
  size(w: number, h: number): this {
    return this.raw(GS, 33, ((w - 1) << 4) | (h - 1));
  }

  /** GS v 0: a raster image, printed at once. */
  image(img: RasterImage): this {
    const xBytes = img.width / 8;
    return this.raw(GS, 118, 48, 0, xBytes & 0xff, xBytes >> 8, img.height & 0xff, img.height >> 8).append(img.data);
  }

  /** CODE128 in code set B, 60 dots high, module width 2, without the printer's own caption. */
  barcode(s: string): this {
    const data = asciiCodes(s);
    return this.raw(GS, 104, 60, GS, 119, 2, GS, 72, 0, GS, 107, 73, 2 + data.length, 123, 66).append(data);
  }

  /** A model 2 QR code at error correction level M: store the data, then print it. */
  qr(s: string, moduleSize = 2): this {
    const data = asciiCodes(s);
    const stored = data.length + 3;
    return this.raw(...QR, 4, 0, 49, 65, 50, 0)
      .raw(...QR, 3, 0, 49, 67, moduleSize)
      .raw(...QR, 3, 0, 49, 69, 49)
      .raw(...QR, stored & 0xff, stored >> 8, 49, 80, 48)
      .append(data)
      .raw(...QR, 3, 0, 49, 81, 48);
  }

  toBytes(): Uint8Array {
    return Uint8Array.from(this.bytes);
  }

  // A loop rather than a spread: a long text or an image would overflow the argument stack.
  private append(bytes: ArrayLike<number>): this {
    for (let i = 0; i < bytes.length; i += 1) this.bytes.push(bytes[i]);
    return this;
  }
}
