// The page's own rules under Node, where they need no browser: its SHA-256
// in pieces, for files Web Crypto cannot take whole, against Node's; the
// signatures of files of another kind; the one league taken out of a zip,
// and the zips refused; the undo's plan from a league and its backup; and the
// page's table, held to the tests' own copy of it.
//
//   KRESTIX_LOGO_TABLE=build/web/logo_table.json node --test tests/web/page_rules.test.mjs
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { describe, it } from "node:test";

import { ZipRefusal, fileInZip, kindOf } from "../../platform/web/kinds.js";
import { undoPlan } from "../../platform/web/logo_undo.js";
import { Sha256, sha256InPieces } from "../../platform/web/sha256.js";
import { EXPECTED_TABLE, LOGO_TABLE, syntheticLeague, withLogos, zipOf } from "./league.mjs";

// Bytes of length that are not all alike.
function varied(length) {
  return Uint8Array.from({ length }, (_, index) => (index * 131 + (index >> 8)) & 0xff);
}

describe("the page's SHA-256 in pieces", () => {
  it("gives Node's digest for every length around a block's edges, fed in any pieces", () => {
    for (const length of [0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000]) {
      const bytes = varied(length);
      const expected = createHash("sha256").update(bytes).digest("hex");
      for (const cut of [0, 1, 63, Math.floor(length / 2), length]) {
        const hash = new Sha256();
        hash.update(bytes.subarray(0, Math.min(cut, length)));
        hash.update(bytes.subarray(Math.min(cut, length)));
        assert.equal(hash.hex(), expected, `${length} bytes cut at ${cut}`);
      }
    }
  });

  it("gives Node's digest for a file of several pieces of 16 MiB", () => {
    const bytes = varied(40 * 1024 * 1024 + 3);
    assert.equal(sha256InPieces(bytes), createHash("sha256").update(bytes).digest("hex"));
  });
});

describe("files of another kind", () => {
  const league = syntheticLeague(16384);
  const starting = (head, at = 0) => {
    const bytes = Buffer.from(league);
    Buffer.from(head).copy(bytes, at);
    return bytes;
  };
  const windowsProgram = starting("MZ");
  windowsProgram.writeUInt32LE(0x80, 60);
  Buffer.from("PE\0\0").copy(windowsProgram, 0x80);
  for (const [name, bytes, kind] of [
    ["a zip", starting([0x50, 0x4b, 0x03, 0x04]), "a zip archive"],
    ["an empty zip", starting([0x50, 0x4b, 0x05, 0x06]), "a zip archive"],
    ["a gzip", starting([0x1f, 0x8b, 0x08]), "a gzip archive"],
    ["a 7z", starting([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c]), "a 7z archive"],
    ["a tar", starting("ustar", 257), "a tar archive"],
    ["a PNG", starting([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), "a PNG image"],
    ["a JPEG", starting([0xff, 0xd8, 0xff, 0xe0]), "a JPEG image"],
    ["a PDF", starting("%PDF-1.7"), "a PDF document"],
    ["an ELF program", starting([0x7f, 0x45, 0x4c, 0x46]), "an ELF program"],
    ["a Windows program", windowsProgram, "a Windows program"],
    ["a league", league, null],
    ["a league that starts with MZ alone", starting("MZ"), null],
    ["a league that starts with PK alone", starting("PK\x01"), null],
    ["a 0-byte file", Buffer.alloc(0), null],
  ]) {
    it(`tells ${name}`, () => {
      assert.equal(kindOf(new Uint8Array(bytes.subarray(0, 512)))?.kind ?? null, kind);
    });
  }
});

describe("a league in a zip", () => {
  const league = syntheticLeague(20000);
  const asFile = (bytes) => new File([bytes], "league.zip");

  it("is taken out, stored or deflated, under its own name, with the Finder's extras aside", async () => {
    for (const method of ["stored", "deflated"]) {
      const zip = zipOf([["GLIX/", Buffer.alloc(0)], ["GLIX/GLIX.LGE", league], ["__MACOSX/GLIX/._GLIX.LGE", league],
        ["GLIX/.DS_Store", Buffer.alloc(10)]], method);
      const file = await fileInZip(asFile(zip));
      assert.equal(file.name, "GLIX.LGE");
      assert.deepEqual(Buffer.from(await file.arrayBuffer()), league);
    }
  });

  for (const [name, zip, why] of [
    ["two files", zipOf([["A.LGE", league], ["B.LGE", league]], "stored"), /^it holds 2 files/],
    ["no file", zipOf([["GLIX/", Buffer.alloc(0)]], "stored"), /^it holds no file$/],
    ["an encrypted file", (() => {
      const bytes = zipOf([["A.LGE", league]], "stored");
      bytes.writeUInt16LE(bytes.readUInt16LE(bytes.length - 22 - 46 - 5 + 8) | 1, bytes.length - 22 - 46 - 5 + 8);
      return bytes;
    })(), /is encrypted/],
    ["a damaged file", (() => {
      const bytes = zipOf([["A.LGE", league]], "stored");
      bytes[30 + 5 + 100] ^= 1;
      return bytes;
    })(), /do not match the zip's checksum/],
    ["its end cut off", zipOf([["A.LGE", league]], "stored").subarray(0, 10000), /list of files is missing/],
  ]) {
    it(`is refused for ${name}, saying why`, async () => {
      await assert.rejects(fileInZip(asFile(zip)), (error) => error instanceof ZipRefusal && why.test(error.message));
    });
  }
});

describe("the undo's plan", () => {
  const original = syntheticLeague(16384);
  const at = (bytes) => LOGO_TABLE.map(({ offset }) => (offset < bytes.length ? bytes[offset] : undefined));

  it("puts back the backup's byte where the league holds the logo number, and names a byte changed since", () => {
    const now = withLogos(original);
    now[LOGO_TABLE[3].offset] = 5;
    now[LOGO_TABLE[4].offset] = original[LOGO_TABLE[4].offset];
    const plan = undoPlan(LOGO_TABLE, at(now), "G.BAK", original.length, at(original));
    assert.equal(plan.refused, undefined);
    assert.deepEqual(plan.putBack, LOGO_TABLE.filter((_, index) => index !== 3 && index !== 4)
      .map(({ offset }) => [offset, original[offset]]));
    const { offset, logo } = LOGO_TABLE[3];
    assert.deepEqual(plan.changed, [`offset ${offset} (0x${offset.toString(16).toUpperCase()}) holds 5, neither ` +
      `the logo number ${logo} nor the backup's ${original[offset]}`]);
  });

  it("refuses a backup shorter than the last offset, and one that holds the logo numbers at all " +
    `${LOGO_TABLE.length}`, () => {
    const last = LOGO_TABLE.at(-1).offset;
    assert.match(undoPlan(LOGO_TABLE, at(withLogos(original)), "G.BAK", last, at(original)).refused,
      new RegExp(`^G\\.BAK is shorter than the last logo offset, ${last}`));
    assert.match(undoPlan(LOGO_TABLE, at(withLogos(original)), "G.BAK", original.length, at(withLogos(original)))
      .refused, new RegExp(`^G\\.BAK holds the logo numbers at all ${LOGO_TABLE.length} offsets`));
  });
});

describe("the page's table", () => {
  it("is the one the league layout prescribes, entry by entry", () => {
    assert.ok(EXPECTED_TABLE.length > 0, "tests/support.cpp's EXPECTED_TABLE was read");
    assert.deepEqual(LOGO_TABLE, EXPECTED_TABLE);
  });
});
