// The page's in-memory folder (platform/web/run_folder.js) under Node: the
// backup's copy of the league as the program writes it, which the clone
// proves equal to the league as read and keeps no bytes of, and every other
// kind of write, after which a file must hold exactly what an ordinary file
// holds. Each case runs on the folder's files and on a plain model of the
// file beside them.
//
//   node --test tests/web/run_folder.test.mjs
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { wasi } from "@bjorn3/browser_wasi_shim";

import { CloneFile, LeagueFile, RunFolder } from "../../platform/web/run_folder.js";
import { LOGO_TABLE, SHORTEST_WHOLE_LEAGUE, syntheticLeague, withLogos } from "./league.mjs";

const LENGTH = 300000;
const BLOCK = 65536;

// A league and a file made beside it in its folder, opened for writing, as
// the program makes its backup's new file.
function folderWithNewFile() {
  const original = syntheticLeague(LENGTH);
  const league = new LeagueFile(new Uint8Array(original));
  const folder = new RunFolder("GLIX.LGE", league, () => {});
  const { entry } = folder.create_entry_for_path("GLIX.BAK.new", false);
  const { fd_obj: open } = entry.path_open(wasi.OFLAGS_CREAT | wasi.OFLAGS_EXCL);
  return { original, league, folder, made: entry, open };
}

// Writes the league into open block by block, as the backup's copy does.
function copyInBlocks(open, bytes) {
  for (let start = 0; start < bytes.length; start += BLOCK) {
    open.fd_write(bytes.slice(start, start + BLOCK));
  }
}

// Writes the table's logo numbers into the league, one byte each, as the
// patch pass does.
function patchLeague(league) {
  const { fd_obj: open } = league.path_open(0);
  for (const { offset, logo } of LOGO_TABLE) {
    open.fd_pwrite(new Uint8Array([logo]), BigInt(offset));
  }
}

// Reads all of file through a new open, as the program reads a file back.
function readBack(file) {
  const { fd_obj: open } = file.path_open(0);
  const parts = [];
  for (;;) {
    const { data } = open.fd_read(BLOCK);
    if (data.length === 0) {
      return Buffer.concat(parts.map((part) => Buffer.from(part)));
    }
    parts.push(data.slice());
  }
}

describe("the page's run folder", () => {
  it("makes the backup's copy a clone that holds no bytes and reads as the league did, after its patch too", () => {
    const { original, league, folder, made, open } = folderWithNewFile();
    copyInBlocks(open, original);
    patchLeague(league);

    assert.ok(made instanceof CloneFile && made.cloned, "the copy holds no bytes of its own");
    assert.equal(made.buffer.length, 0);
    assert.equal(folder.contents.get("GLIX.BAK.new"), made);
    assert.deepEqual(readBack(made), original);
    assert.deepEqual(Buffer.from(made.data), original);
    assert.deepEqual(readBack(league), withLogos(original));
    assert.deepEqual(
      LOGO_TABLE.map(({ offset }) => made.read(offset, offset + 1)[0]),
      LOGO_TABLE.map(({ offset }) => original[offset]),
    );
    assert.ok(league.writtenEnd === SHORTEST_WHOLE_LEAGUE && !league.reshaped);
  });

  // Each case: what is done to the new file (open) and to the league, and to
  // a plain model of the new file; afterwards the new file holds its own
  // bytes, exactly the model's.
  const CASES = [
    {
      name: "a block that differs from the league's",
      act: ({ open, original }, model) => {
        copyInBlocks(open, original.subarray(0, 2 * BLOCK));
        const block = original.slice(2 * BLOCK, 3 * BLOCK);
        block[100] ^= 1;
        open.fd_write(block);
        model.set(original.subarray(0, 2 * BLOCK));
        model.set(block, 2 * BLOCK);
        return 3 * BLOCK;
      },
    },
    {
      name: "a write past a gap",
      act: ({ open, original }, model) => {
        open.fd_pwrite(original.slice(1000, 2000), 1000n);
        model.set(original.subarray(1000, 2000), 1000);
        return 2000;
      },
    },
    {
      name: "a write past the league's end",
      act: ({ open, original }, model) => {
        copyInBlocks(open, original);
        open.fd_write(new Uint8Array([7, 8, 9]));
        model.set(original);
        model.set([7, 8, 9], LENGTH);
        return LENGTH + 3;
      },
    },
    {
      name: "a longer length set",
      act: ({ open, original }, model) => {
        open.fd_write(original.slice(0, 500));
        open.fd_filestat_set_size(900n);
        model.set(original.subarray(0, 500));
        return 900;
      },
    },
    {
      name: "a change of the league's length after the copy",
      act: ({ open, original, league }, model) => {
        copyInBlocks(open, original);
        patchLeague(league);
        league.path_open(0).fd_obj.fd_filestat_set_size(10n);
        model.set(original);
        return LENGTH;
      },
    },
  ];
  for (const { name, act } of CASES) {
    it(`gives the new file bytes of its own at ${name}, and holds what an ordinary file does`, () => {
      const files = folderWithNewFile();
      const model = new Uint8Array(LENGTH + 16);
      const length = act(files, model);

      assert.equal(files.made.cloned, false);
      assert.equal(files.made.length, length);
      assert.deepEqual(readBack(files.made), Buffer.from(model.subarray(0, length)));
    });
  }

  it("compares blocks of any length from anywhere in memory, to their last byte", () => {
    const { original, made, open } = folderWithNewFile();
    // Blocks of 1001 bytes, three bytes into a buffer of their own.
    const memory = new Uint8Array(1001 + 3);
    const block = memory.subarray(3);
    let start = 0;
    for (; start + 1001 <= 20 * 1001; start += 1001) {
      block.set(original.subarray(start, start + 1001));
      open.fd_write(block);
    }
    assert.ok(made.cloned, "unaligned blocks of the league's bytes keep the clone");
    block.set(original.subarray(start, start + 1001));
    block[1000] ^= 0x80;
    open.fd_write(block);

    assert.equal(made.cloned, false, "a last byte that differs is found");
    const expected = Buffer.from(original.subarray(0, start + 1001));
    expected[start + 1000] ^= 0x80;
    assert.deepEqual(readBack(made), expected);
  });

  it("keeps a clone a clone when it is emptied by a truncating open and copied again", () => {
    const { original, made, open } = folderWithNewFile();
    copyInBlocks(open, original.subarray(0, 3 * BLOCK));
    const { fd_obj: again } = made.path_open(wasi.OFLAGS_TRUNC);
    assert.equal(made.length, 0);
    copyInBlocks(again, original);

    assert.ok(made.cloned);
    assert.deepEqual(readBack(made), original);
  });
});
