// The central directory of a zip archive (an .xlsx is one), read without inflating anything:
// what each entry declares about its size and where its data lies. Sizes too wide for 32 bits
// are taken from their ZIP64 records, as unzippers take them. The directory is found where the
// spreadsheet library's unzipper looks for it (the last end record in the file), so the entries
// judged here are the ones it will inflate; anything that does not hold together that way (no
// end record, a directory that is not where its end record says, a 0xFFFFFFFF size without its
// ZIP64 value, an archive split over disks) answers null, as a file that is not a zip does. Pure.

export interface ZipEntry {
  /** 0 stored, 8 deflated; other methods are left to the unzipper to refuse. */
  method: number;
  compressedSize: number;
  uncompressedSize: number;
  localHeaderOffset: number;
}

const END_SIGNATURE = 0x06054b50;
const END_SIZE = 22;
const ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
const ZIP64_LOCATOR_SIZE = 20;
const ZIP64_END_SIGNATURE = 0x06064b50;
/** The ZIP64 end record's signature and length field, which its own length does not count. */
const ZIP64_END_LEAD = 12;
const ZIP64_END_SIZE = 56;
const ENTRY_SIGNATURE = 0x02014b50;
const ENTRY_SIZE = 46;
const ZIP64_EXTRA_ID = 0x0001;
const FULL16 = 0xffff;
const FULL32 = 0xffffffff;

class Unreadable extends Error {}

/** Bounds-checked little-endian reads: reading outside the bytes means the directory is broken. */
class Reader {
  private readonly view: DataView;

  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  has(at: number, size: number): boolean {
    return Number.isSafeInteger(at) && at >= 0 && at + size <= this.bytes.byteLength;
  }

  u16(at: number): number {
    if (!this.has(at, 2)) throw new Unreadable();
    return this.view.getUint16(at, true);
  }

  u32(at: number): number {
    if (!this.has(at, 4)) throw new Unreadable();
    return this.view.getUint32(at, true);
  }

  /** A 64-bit value; one beyond 2^53 stays a (rounded) number far above any limit. */
  u64(at: number): number {
    if (!this.has(at, 8)) throw new Unreadable();
    return Number(this.view.getBigUint64(at, true));
  }

  lastIndexOf(signature: number): number {
    for (let at = this.bytes.byteLength - 4; at >= 0; at--) {
      if (this.view.getUint32(at, true) === signature) return at;
    }
    return -1;
  }
}

interface DirectoryPlace {
  count: number;
  offset: number;
  size: number;
}

function directoryPlace(r: Reader): DirectoryPlace {
  const end = r.lastIndexOf(END_SIGNATURE);
  if (end < 0 || !r.has(end, END_SIZE + r.u16(end + 20))) throw new Unreadable();
  const disks = [r.u16(end + 4), r.u16(end + 6)];
  const onThisDisk = r.u16(end + 8);
  const place = { count: r.u16(end + 10), size: r.u32(end + 12), offset: r.u32(end + 16) };
  const wide = [...disks, onThisDisk, place.count].includes(FULL16) || place.size === FULL32 || place.offset === FULL32;
  if (wide) return zip64Place(r, end);
  if (disks.some((disk) => disk !== 0) || onThisDisk !== place.count) throw new Unreadable();
  // The directory ends where the end record begins; bytes between would shift every offset.
  if (place.offset + place.size !== end) throw new Unreadable();
  return place;
}

function zip64Place(r: Reader, end: number): DirectoryPlace {
  const locator = end - ZIP64_LOCATOR_SIZE;
  if (r.lastIndexOf(ZIP64_LOCATOR_SIGNATURE) !== locator) throw new Unreadable();
  if (r.u32(locator + 4) !== 0 || r.u32(locator + 16) > 1) throw new Unreadable();
  const record = r.u64(locator + 8);
  if (r.u32(record) !== ZIP64_END_SIGNATURE || r.u32(record + 16) !== 0 || r.u32(record + 20) !== 0) throw new Unreadable();
  const recordSize = r.u64(record + 4);
  if (recordSize < ZIP64_END_SIZE - ZIP64_END_LEAD || record + ZIP64_END_LEAD + recordSize !== locator) throw new Unreadable();
  const place = { count: r.u64(record + 32), size: r.u64(record + 40), offset: r.u64(record + 48) };
  if (r.u64(record + 24) !== place.count || place.offset + place.size !== record) throw new Unreadable();
  return place;
}

/** The values of an entry's (last) ZIP64 extra field, in their fixed order, for the fields that overflowed. */
function widen(r: Reader, at: number, length: number, entry: ZipEntry): void {
  let field = -1;
  let fieldEnd = -1;
  for (let x = at; x + 4 <= at + length; x += 4 + r.u16(x + 2)) {
    if (r.u16(x) === ZIP64_EXTRA_ID) [field, fieldEnd] = [x + 4, x + 4 + r.u16(x + 2)];
  }
  if (field < 0) throw new Unreadable();
  const next = () => {
    if (field + 8 > fieldEnd) throw new Unreadable();
    field += 8;
    return r.u64(field - 8);
  };
  if (entry.uncompressedSize === FULL32) entry.uncompressedSize = next();
  if (entry.compressedSize === FULL32) entry.compressedSize = next();
  if (entry.localHeaderOffset === FULL32) entry.localHeaderOffset = next();
}

function readEntry(r: Reader, at: number): { entry: ZipEntry; next: number } {
  const nameLength = r.u16(at + 28);
  const extraLength = r.u16(at + 30);
  const commentLength = r.u16(at + 32);
  const entry: ZipEntry = {
    method: r.u16(at + 10),
    compressedSize: r.u32(at + 20),
    uncompressedSize: r.u32(at + 24),
    localHeaderOffset: r.u32(at + 42),
  };
  const extra = at + ENTRY_SIZE + nameLength;
  if (!r.has(extra, extraLength + commentLength)) throw new Unreadable();
  if ([entry.uncompressedSize, entry.compressedSize, entry.localHeaderOffset].includes(FULL32)) widen(r, extra, extraLength, entry);
  return { entry, next: extra + extraLength + commentLength };
}

/** The archive's entries as its central directory declares them, or null when it cannot be read. */
export function readZipDirectory(bytes: Uint8Array): ZipEntry[] | null {
  try {
    const r = new Reader(bytes);
    const place = directoryPlace(r);
    // An unzipper reads records for as long as their signature repeats, whatever the count says.
    const entries: ZipEntry[] = [];
    let at = place.offset;
    while (r.has(at, 4) && r.u32(at) === ENTRY_SIGNATURE) {
      const { entry, next } = readEntry(r, at);
      entries.push(entry);
      at = next;
    }
    if (entries.length !== place.count || at !== place.offset + place.size) throw new Unreadable();
    return entries;
  } catch (error) {
    if (error instanceof Unreadable) return null;
    throw error;
  }
}
