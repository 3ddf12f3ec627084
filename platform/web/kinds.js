// Files of another kind than a league: a league is bytes with no signature,
// while an archive, an image, a document or a program starts with its
// format's own. Patching one would corrupt it and call that a success. A zip
// that holds one file, as a league is often sent, gives up that file.

// The signatures looked for, each with the offset it stands at, and the
// kind's name in the page's texts. Each is long or rare enough that a league
// of arbitrary bytes does not start with it by chance.
const SIGNATURES = [
  { kind: "a zip archive", zip: true, at: 0, bytes: [0x50, 0x4b, 0x03, 0x04] },
  { kind: "a zip archive", zip: true, at: 0, bytes: [0x50, 0x4b, 0x05, 0x06] },
  { kind: "a zip archive", zip: true, at: 0, bytes: [0x50, 0x4b, 0x07, 0x08] },
  { kind: "a gzip archive", at: 0, bytes: [0x1f, 0x8b, 0x08] },
  { kind: "a bzip2 archive", at: 0, bytes: [0x42, 0x5a, 0x68] },
  { kind: "an xz archive", at: 0, bytes: [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00] },
  { kind: "a Zstandard archive", at: 0, bytes: [0x28, 0xb5, 0x2f, 0xfd] },
  { kind: "a 7z archive", at: 0, bytes: [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c] },
  { kind: "a RAR archive", at: 0, bytes: [0x52, 0x61, 0x72, 0x21, 0x1a, 0x07] },
  { kind: "a tar archive", at: 257, bytes: [0x75, 0x73, 0x74, 0x61, 0x72] },
  { kind: "a PNG image", at: 0, bytes: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] },
  { kind: "a JPEG image", at: 0, bytes: [0xff, 0xd8, 0xff] },
  { kind: "a GIF image", at: 0, bytes: [0x47, 0x49, 0x46, 0x38] },
  { kind: "a TIFF image", at: 0, bytes: [0x49, 0x49, 0x2a, 0x00] },
  { kind: "a TIFF image", at: 0, bytes: [0x4d, 0x4d, 0x00, 0x2a] },
  { kind: "a PDF document", at: 0, bytes: [0x25, 0x50, 0x44, 0x46, 0x2d] },
  { kind: "an Office document", at: 0, bytes: [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1] },
  { kind: "an ELF program", at: 0, bytes: [0x7f, 0x45, 0x4c, 0x46] },
  { kind: "a Mach-O program", at: 0, bytes: [0xcf, 0xfa, 0xed, 0xfe] },
  { kind: "a Mach-O program", at: 0, bytes: [0xce, 0xfa, 0xed, 0xfe] },
  { kind: "a WebAssembly program", at: 0, bytes: [0x00, 0x61, 0x73, 0x6d] },
];

// The size of a zip's end record, and the most it may be followed by (its
// comment).
const ZIP_END_SIZE = 22;
const ZIP_COMMENT_MOST = 0xffff;

// Returns the kind of file that start (its first bytes) shows, as
// { kind, zip }, or null for bytes that may be a league. A Windows program
// is told by its two headers, "MZ" and the "PE" one it points to.
export function kindOf(start) {
  const holds = (at, bytes) => bytes.every((byte, index) => start[at + index] === byte);
  const found = SIGNATURES.find(({ at, bytes }) => holds(at, bytes));
  if (found !== undefined) {
    return { kind: found.kind, zip: found.zip === true };
  }
  if (holds(0, [0x4d, 0x5a]) && start.length >= 64) {
    const header = new DataView(start.buffer, start.byteOffset, start.length).getUint32(60, true);
    if (header + 4 <= start.length && holds(header, [0x50, 0x45, 0x00, 0x00])) {
      return { kind: "a Windows program", zip: false };
    }
  }
  return null;
}

// The CRC-32 of zip entries, a table of its remainders.
const CRC_TABLE = Int32Array.from({ length: 256 }, (_, value) => {
  let crc = value;
  for (let bit = 0; bit < 8; bit += 1) {
    crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return crc;
});

function crc32(bytes) {
  let crc = -1;
  for (let index = 0; index < bytes.length; index += 1) {
    crc = CRC_TABLE[(crc ^ bytes[index]) & 0xff] ^ (crc >>> 8);
  }
  return (crc ^ -1) >>> 0;
}

// A zip that cannot be taken apart here, with the words that say why.
export class ZipRefusal extends Error {}

// Returns the one file that the zip file holds, as a File of its own name
// (the last part of its path in the zip), its bytes checked against the
// zip's CRC-32. Throws a ZipRefusal that says why when the zip holds no file
// or more than one (folders and the Finder's __MACOSX and .DS_Store aside),
// is encrypted, split, of ZIP64's sizes, or packed otherwise than stored or
// deflated.
export async function fileInZip(file) {
  const tailStart = Math.max(0, file.size - ZIP_END_SIZE - ZIP_COMMENT_MOST);
  const tail = new Uint8Array(await file.slice(tailStart).arrayBuffer());
  let end = -1;
  for (let at = tail.length - ZIP_END_SIZE; at >= 0; at -= 1) {
    if (tail[at] === 0x50 && tail[at + 1] === 0x4b && tail[at + 2] === 0x05 && tail[at + 3] === 0x06) {
      end = at;
      break;
    }
  }
  if (end < 0) {
    throw new ZipRefusal("its list of files is missing, so it may be cut short or not a whole zip");
  }
  const endView = new DataView(tail.buffer, end);
  const count = endView.getUint16(10, true);
  const listSize = endView.getUint32(12, true);
  const listStart = endView.getUint32(16, true);
  if (endView.getUint16(4, true) !== 0 || count === 0xffff || listStart === 0xffffffff) {
    throw new ZipRefusal("it is split into parts or uses ZIP64's large sizes, which this page does not read");
  }
  const list = new DataView(await file.slice(listStart, listStart + listSize).arrayBuffer());
  const decoder = new TextDecoder();
  const files = [];
  for (let at = 0, index = 0; index < count; index += 1) {
    if (at + 46 > list.byteLength || list.getUint32(at, true) !== 0x02014b50) {
      throw new ZipRefusal("its list of files is damaged");
    }
    const nameLength = list.getUint16(at + 28, true);
    const name = decoder.decode(new Uint8Array(list.buffer, at + 46, nameLength));
    const entry = {
      name,
      flags: list.getUint16(at + 8, true),
      method: list.getUint16(at + 10, true),
      crc: list.getUint32(at + 16, true),
      packedSize: list.getUint32(at + 20, true),
      size: list.getUint32(at + 24, true),
      localStart: list.getUint32(at + 42, true),
    };
    const base = name.split("/").at(-1);
    if (!name.endsWith("/") && !name.startsWith("__MACOSX/") && base !== ".DS_Store") {
      files.push(entry);
    }
    at += 46 + nameLength + list.getUint16(at + 30, true) + list.getUint16(at + 32, true);
  }
  if (files.length !== 1) {
    throw new ZipRefusal(files.length === 0 ? "it holds no file" :
      `it holds ${files.length} files; take the league out of it first, and choose that`);
  }
  const [entry] = files;
  if ((entry.flags & 1) !== 0) {
    throw new ZipRefusal(`${entry.name} in it is encrypted; take it out of the zip first, and choose that`);
  }
  if (entry.method !== 0 && entry.method !== 8) {
    throw new ZipRefusal(`${entry.name} in it is packed in a way this page does not read; take it out first`);
  }
  const local = new DataView(await file.slice(entry.localStart, entry.localStart + 30).arrayBuffer());
  if (local.byteLength < 30 || local.getUint32(0, true) !== 0x04034b50) {
    throw new ZipRefusal("it is damaged");
  }
  const dataStart = entry.localStart + 30 + local.getUint16(26, true) + local.getUint16(28, true);
  const packed = file.slice(dataStart, dataStart + entry.packedSize);
  const stream = entry.method === 0 ? packed.stream() : packed.stream().pipeThrough(new DecompressionStream("deflate-raw"));
  let bytes;
  try {
    bytes = new Uint8Array(await new Response(stream).arrayBuffer());
  } catch {
    throw new ZipRefusal(`${entry.name} in it is damaged`);
  }
  if (bytes.length !== entry.size || crc32(bytes) !== entry.crc) {
    throw new ZipRefusal(`${entry.name} in it is damaged: its bytes do not match the zip's checksum of them`);
  }
  return new File([bytes], entry.name.split("/").at(-1));
}
