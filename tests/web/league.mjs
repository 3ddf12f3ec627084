// Leagues and the texts of a run, for the tests of the WebAssembly program and
// of the page, over the program's logo table as the build writes it
// (logo_table.json beside the page, or KRESTIX_LOGO_TABLE): each entry's
// offset, logo and label. The table itself is held to the league's layout by
// the program's own tests, whose copy of it (EXPECTED_TABLE in
// tests/support.cpp) is read here too.
import { readFileSync } from "node:fs";
import path from "node:path";
import { crc32, deflateRawSync } from "node:zlib";

export const LOGO_TABLE = JSON.parse(
  readFileSync(path.resolve(process.env.KRESTIX_LOGO_TABLE ?? "build/web/logo_table.json"), "utf8"),
);

// The highest offset written, and the shortest league that takes the whole
// table: one byte past it.
export const LAST_OFFSET = LOGO_TABLE.at(-1).offset;
export const SHORTEST_WHOLE_LEAGUE = LAST_OFFSET + 1;

// The logo table as the league layout prescribes it: the rows of the tests'
// own EXPECTED_TABLE, kept apart from the program's table.
export const EXPECTED_TABLE = (() => {
  const source = readFileSync(new URL("../support.cpp", import.meta.url), "ascii");
  const rows = /EXPECTED_TABLE = std::to_array<ExpectedEntry>\(\{(.*?)\}\);/s.exec(source)?.[1] ?? "";
  return [...rows.matchAll(/\{\s*(\d+),\s*(\d+),\s*"([^"]*)"\s*\}/g)].map(([, offset, logo, label]) => ({
    offset: Number(offset),
    logo: Number(logo),
    label,
  }));
})();

// A league of size bytes that starts with 0x00, 0x0A, 0x0D, 0x1A and 0xFF,
// holds every byte value when it is long enough, and has no table offset that
// already holds its logo.
export function syntheticLeague(size) {
  const special = [0x00, 0x0a, 0x0d, 0x1a, 0xff];
  const bytes = Buffer.alloc(size);
  for (let index = 0; index < size; index += 1) {
    bytes[index] = index < special.length ? special[index] : (index * 3) % 256;
  }
  return bytes;
}

// original with the logos of the first entries of the table written in place.
export function withLogos(original, entries = LOGO_TABLE.length) {
  const patched = Buffer.from(original);
  for (const { offset, logo } of LOGO_TABLE.slice(0, entries)) {
    patched[offset] = logo;
  }
  return patched;
}

// The control sequences that blank the 80 by 25 cells and put the cursor at
// the top left, as a terminal receives them.
export const CLEAR_SCREEN =
  Array.from({ length: 25 }, (_, row) => `\x1b[${row + 1};1H\x1b[80X`).join("") + "\x1b[1;1H";

// The first entries' labels, each at the start of the progress row.
export function labelsShown(entries) {
  return LOGO_TABLE.slice(0, entries)
    .map(({ label }) => `\x1b[6;1H${label}`)
    .join("");
}

export const BACKUP_TEXTS = "\nMaking backup of .LGE file......done!\nCopy successful";
export const END_OF_FILE_TEXT = "\nEnd Of File Reached before completion of writing.";
export const COMPLETE_TEXT = "\nLogo operation Complete!";
export const COPY_FAILED_TEXTS = "\nMaking backup of .LGE file......Copy failed\n";

export function restoreTexts(league, backup) {
  return `\nPlease restore the corrupted league: \n${league} to ${backup}`;
}

// The note on the error stream that ends a run with the restore message. The
// restore message leaves its line open, so the note starts a line of its own.
export function restoreNote(command) {
  return `\nkrestix: to restore the league from its backup, run: ${command}\n`;
}

export const USAGE_TEXTS =
  "\n                          KRESTIX 1.0\n\n" +
  "\n                 Writes a fixed set of logo numbers into a league file." +
  "\n\n\n\nProgram Syntax is as followed:" +
  "\n\nkrestix <leaguename>" +
  "\n\nWhere <leaguename> is the path and prefix of your league." +
  "\n\nIE: krestix \\LEAGUES\\GLIX\\GLIXLGE\n\n";


// A zip of files ([name, bytes] each), each "stored" or "deflated" by method.
export function zipOf(files, method) {
  const locals = [];
  const central = [];
  let at = 0;
  for (const [name, bytes] of files) {
    const packed = method === "stored" ? bytes : deflateRawSync(bytes);
    const nameBytes = Buffer.from(name);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(0x800, 6);
    header.writeUInt16LE(method === "stored" ? 0 : 8, 8);
    header.writeUInt32LE(crc32(bytes), 14);
    header.writeUInt32LE(packed.length, 18);
    header.writeUInt32LE(bytes.length, 22);
    header.writeUInt16LE(nameBytes.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    header.copy(entry, 8, 6, 30);
    entry.writeUInt32LE(at, 42);
    central.push(entry, nameBytes);
    locals.push(header, nameBytes, packed);
    at += header.length + nameBytes.length + packed.length;
  }
  const list = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(list.length, 12);
  end.writeUInt32LE(at, 16);
  return Buffer.concat([...locals, list, end]);
}
