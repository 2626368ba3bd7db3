// How large an uploaded stock workbook may be, and the check of its archive before the
// spreadsheet library loads it. The library inflates every part whole and builds an object per
// cell, so a large or crafted file would freeze or kill the page during first-run setup; these
// limits sit far above any pharmacy's opening stock (the 50,000-row template unpacks to about
// 21 MB) and keep the load well inside the page's memory.
import { readZipDirectory, type ZipEntry } from './zip_directory';

/** The file as picked, refused before its bytes are read. */
export const MAX_WORKBOOK_FILE_BYTES = 20 * 1024 * 1024;
/**
 * Everything the archive holds once inflated, as its directory declares it and as its data is
 * held to. Loading costs the page about 13 to 20 bytes of memory per unpacked byte of sheet
 * data (64 MB of cells: 1.3 GB), so this is the bound that keeps the page alive.
 */
export const MAX_WORKBOOK_UNPACKED_BYTES = 64 * 1024 * 1024;
/** Rows under the header on any one sheet; the load stops at the first row beyond. */
export const MAX_WORKBOOK_DATA_ROWS = 50_000;

export type WorkbookArchiveProblem = 'unreadable' | 'unpackedTooLarge';

const STORED = 0;
const DEFLATED = 8;
const LOCAL_HEADER_SIGNATURE = 0x04034b50;
const LOCAL_HEADER_SIZE = 30;

/** An entry's compressed bytes, found as the unzipper finds them: after its local header. */
function entryData(bytes: Uint8Array<ArrayBuffer>, entry: ZipEntry): Uint8Array<ArrayBuffer> | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const header = entry.localHeaderOffset;
  if (header + LOCAL_HEADER_SIZE > bytes.byteLength || view.getUint32(header, true) !== LOCAL_HEADER_SIGNATURE) return null;
  const start = header + LOCAL_HEADER_SIZE + view.getUint16(header + 26, true) + view.getUint16(header + 28, true);
  const end = start + entry.compressedSize;
  return end > bytes.byteLength ? null : bytes.subarray(start, end);
}

// Fed in small pieces: a decompressor inflates each piece it is given whole before anyone can
// stop it, and one piece of 16 KiB inflates to 17 MB at most.
const PIECE = 16 * 1024;

function pieces(data: Uint8Array<ArrayBuffer>): ReadableStream<Uint8Array<ArrayBuffer>> {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= data.byteLength) controller.close();
      else controller.enqueue(data.subarray(at, (at += PIECE)));
    },
  });
}

/** Whether the deflated data stays within `limit` bytes; inflating stops at the first piece beyond. */
async function inflatesWithin(data: Uint8Array<ArrayBuffer>, limit: number): Promise<boolean> {
  const reader = pieces(data).pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return true;
      size += value.byteLength;
      if (size > limit) {
        await reader.cancel();
        return false;
      }
    }
  } catch {
    return false;
  }
}

/**
 * Refuses an archive whose directory cannot be read or declares more than the unpacked limit,
 * then holds each entry to the size it declares: the unzipper checks an entry's real size only
 * after inflating all of it, so a directory that understates would otherwise pass.
 */
export async function workbookArchiveProblem(bytes: Uint8Array<ArrayBuffer>): Promise<WorkbookArchiveProblem | null> {
  const entries = readZipDirectory(bytes);
  if (entries === null) return 'unreadable';
  const declared = entries.reduce((sum, entry) => sum + entry.uncompressedSize, 0);
  if (declared > MAX_WORKBOOK_UNPACKED_BYTES) return 'unpackedTooLarge';
  for (const entry of entries) {
    const data = entryData(bytes, entry);
    if (data === null) return 'unreadable';
    if (entry.method === STORED && entry.compressedSize !== entry.uncompressedSize) return 'unreadable';
    if (entry.method === DEFLATED && !(await inflatesWithin(data, entry.uncompressedSize))) return 'unreadable';
  }
  return null;
}
