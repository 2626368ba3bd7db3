// Zip archives built byte by byte, for tests of what a reader makes of the directory an archive
// declares: sizes that are true, understated or huge, ZIP64 records, and the broken forms.
import { deflateRawSync } from 'node:zlib';

export interface ZipPart {
  name: string;
  data: string | Uint8Array;
  /** Deflate the data (method 8); stored (method 0) otherwise. */
  deflate?: boolean;
  /** The uncompressed size the directory states, when it should not be the true one. */
  declaredSize?: number;
  /** Put the sizes in a ZIP64 extra field behind 0xFFFFFFFF markers. */
  zip64?: boolean;
}

export interface ZipOptions {
  /** End the archive with ZIP64 end records, its plain end record holding only markers. */
  zip64End?: boolean;
  comment?: string;
}

const FULL32 = 0xffffffff;

class Bytes {
  private readonly chunks: Uint8Array[] = [];
  length = 0;

  put(bytes: Uint8Array): this {
    this.chunks.push(bytes);
    this.length += bytes.byteLength;
    return this;
  }

  ints(...fields: [number, 2 | 4 | 8][]): this {
    const size = fields.reduce((sum, [, width]) => sum + width, 0);
    const view = new DataView(new ArrayBuffer(size));
    let at = 0;
    for (const [value, width] of fields) {
      if (width === 2) view.setUint16(at, value, true);
      else if (width === 4) view.setUint32(at, value, true);
      else view.setBigUint64(at, BigInt(value), true);
      at += width;
    }
    return this.put(new Uint8Array(view.buffer));
  }

  bytes(): Uint8Array<ArrayBuffer> {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const chunk of this.chunks) {
      out.set(chunk, at);
      at += chunk.byteLength;
    }
    return out;
  }
}

const utf8 = (text: string) => new TextEncoder().encode(text);

/** A zip archive of the parts, its directory saying what each part's options say. */
export function zipBytes(parts: readonly ZipPart[], options: ZipOptions = {}): Uint8Array<ArrayBuffer> {
  const out = new Bytes();
  const directory = new Bytes();
  for (const part of parts) {
    const raw = typeof part.data === 'string' ? utf8(part.data) : part.data;
    const data = part.deflate ? new Uint8Array(deflateRawSync(raw)) : raw;
    const method = part.deflate ? 8 : 0;
    const size = part.declaredSize ?? raw.byteLength;
    const name = utf8(part.name);
    const offset = out.length;
    const extra = part.zip64 ? new Bytes().ints([1, 2], [24, 2], [size, 8], [data.byteLength, 8], [offset, 8]).bytes() : new Uint8Array();
    const [size32, compressed32, offset32] = part.zip64 ? [FULL32, FULL32, FULL32] : [size, data.byteLength, offset];
    out.ints([0x04034b50, 4], [20, 2], [0, 2], [method, 2], [0, 4], [0, 4], [compressed32, 4], [size32, 4], [name.byteLength, 2], [0, 2]);
    out.put(name).put(data);
    directory
      .ints([0x02014b50, 4], [45, 2], [20, 2], [0, 2], [method, 2], [0, 4], [0, 4], [compressed32, 4], [size32, 4])
      .ints([name.byteLength, 2], [extra.byteLength, 2], [0, 2], [0, 2], [0, 2], [0, 4], [offset32, 4])
      .put(name)
      .put(extra);
  }
  const directoryOffset = out.length;
  out.put(directory.bytes());
  const comment = utf8(options.comment ?? '');
  if (options.zip64End) {
    const record = out.length;
    out.ints([0x06064b50, 4], [44, 8], [45, 2], [45, 2], [0, 4], [0, 4], [parts.length, 8], [parts.length, 8], [directory.length, 8], [directoryOffset, 8]);
    out.ints([0x07064b50, 4], [0, 4], [record, 8], [1, 4]);
    out.ints([0x06054b50, 4], [0xffff, 2], [0xffff, 2], [0xffff, 2], [0xffff, 2], [FULL32, 4], [FULL32, 4], [comment.byteLength, 2]);
  } else {
    out.ints([0x06054b50, 4], [0, 2], [0, 2], [parts.length, 2], [parts.length, 2], [directory.length, 4], [directoryOffset, 4], [comment.byteLength, 2]);
  }
  return out.put(comment).bytes();
}
