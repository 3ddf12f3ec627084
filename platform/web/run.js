// The run of krestix, the WebAssembly program, in a Web Worker of the page, so
// that a large league never holds the page's own thread: the league is read,
// copied, patched, checked and made into the files the page hands back all
// here. Its folder is an in-memory one (run_folder.js) that holds the league
// under its own file name; its standard output and error stream both go to
// the page's terminal, as both go to the terminal on the command line.
//
// The page posts { name, file, offsets, backup }: the league's file name, the
// File itself, the offsets whose bytes it shows, and, for a league in a folder
// granted to the page that holds its backup already, that backup as
// { name, file }, which the run reads from the disk as it needs it and never
// writes. It gets back, in order:
//   { kind: "output", bytes }         what the program wrote to the screen
//   { kind: "progress", step, done, total }
//                                     how far the run has gone: step is
//                                     "read", "copy", "checksums" or "files",
//                                     done of total counts the work of the
//                                     whole run
//   { kind: "end", status, files }    the exit status and the folder's files
//                                     afterwards, as { name, values, blob,
//                                     sha256, onDisk } records: the bytes at
//                                     the offsets, and after exit status 0
//                                     alone the file as a Blob and its
//                                     SHA-256 in hexadecimal; onDisk is true
//                                     for the backup on the disk, which the
//                                     run kept as it was, and has no Blob
//   { kind: "fault", message, changed }
//                                     the program stopped otherwise than by
//                                     exiting (a fault, a trap), or the file
//                                     could not be read; changed is true when
//                                     it could not be read because it changed
//                                     on the disk after it was chosen (it was
//                                     deleted, moved, grown or written)
//
// The error stream reaches the screen without the lines that give a command
// to restore the league from its backup: they are meant for a shell, the page
// never changes the file on the disk, and it says in its own words what there
// is to do.

import { ConsoleStdout, File, OpenFile, PreopenDirectory, WASI, wasi } from "@bjorn3/browser_wasi_shim";

import { CloneFile, DiskFile, LeagueFile, OpenSizedFile, RunFolder, SizedFile } from "./run_folder.js";
import { sha256 } from "./sha256.js";

// The program, built into the worker as its bytes.
import programBytes from "krestix.wasm";

const program = WebAssembly.compile(programBytes);

// The progress is told in steps of this share of the run's work, at most.
const PROGRESS_STEP = 1 / 100;

// A line of the error stream that gives a shell command to restore the
// league ("krestix: to restore the league from its backup, run: cp ...", or
// one that names krestix --restore).
const RESTORE_COMMAND = /^krestix: .*(\brun: |--restore\b)/;

// Puts into the shim the count of the arguments and the bytes of their UTF-8
// form: the shim's own counts UTF-16 units, too few for a name with letters
// beyond ASCII, and the arguments would overrun the room the program made.
function countArgumentBytes(runtime) {
  runtime.wasiImport.args_sizes_get = (countAddress, sizeAddress) => {
    const memory = new DataView(runtime.inst.exports.memory.buffer);
    const encoder = new TextEncoder();
    const size = runtime.args.reduce((total, argument) => total + encoder.encode(argument).length + 1, 0);
    memory.setUint32(countAddress, runtime.args.length, true);
    memory.setUint32(sizeAddress, size, true);
    return 0;
  };
}

// Has the shim hand a SizedFile's writes a view of the program's memory,
// where its own copies the bytes first: a file copies them into its buffer,
// or only compares them, and keeps no view.
function writeFromMemory(runtime) {
  const shimWrite = runtime.wasiImport.fd_write;
  runtime.wasiImport.fd_write = (fd, vectors, count, writtenAddress) => {
    const open = runtime.fds[fd];
    if (!(open instanceof OpenSizedFile)) {
      return shimWrite(fd, vectors, count, writtenAddress);
    }
    const memory = runtime.inst.exports.memory.buffer;
    const view = new DataView(memory);
    let written = 0;
    for (let index = 0; index < count; index += 1) {
      const start = view.getUint32(vectors + 8 * index, true);
      const length = view.getUint32(vectors + 8 * index + 4, true);
      written += open.fd_write(new Uint8Array(memory, start, length)).nwritten;
    }
    view.setUint32(writtenAddress, written, true);
    return wasi.ERRNO_SUCCESS;
  };
}

// Returns a function that posts how far the run has gone when step has done
// done bytes of its work. The run's work is counted in bytes of the league,
// about as long each: its read, the backup's copy, the two checksums, and the
// files made for saving. The progress is posted in steps of PROGRESS_STEP of
// the whole at most, and at the end of each step.
function progressTeller(length) {
  const starts = { read: 0, copy: length, checksums: 2 * length, files: 4 * length };
  const total = 5 * length;
  let told = 0;
  return (step, done) => {
    const reached = starts[step] + done;
    const stepEnded = done === (step === "checksums" ? 2 * length : length);
    if (reached > told && (reached - told >= total * PROGRESS_STEP || stepEnded)) {
      told = reached;
      postMessage({ kind: "progress", step, done: reached, total });
    }
  };
}

// The most a read of the file's stream asks for at a time: Chromium refuses
// a view of 2 GiB or more.
const READ_PIECE = 64 * 1024 * 1024;

// An error of a read of a file that changed on the disk after it was chosen.
class ChangedOnDisk extends Error {}

// Reads file into one buffer of its length, telling the progress as it goes.
// A browser that cannot give one buffer of that length says so in words.
async function readFile(file, tell) {
  let bytes;
  try {
    bytes = new Uint8Array(file.size);
  } catch {
    throw new Error(`this browser cannot hold a file of ${file.size.toLocaleString("en")} bytes in one piece of ` +
      "its memory, which the run needs");
  }
  let filled = 0;
  // Each read of the stream is one step of the progress; it fails when the
  // file changed on the disk (Chromium says "NotReadableError", Firefox
  // "network error").
  const readStep = async (reader, view) => {
    try {
      return await reader.read(view);
    } catch (error) {
      if (error?.name === "NotReadableError" || error?.name === "NotFoundError" ||
        (error instanceof TypeError && /network error/i.test(error.message))) {
        throw new ChangedOnDisk("it could not be read");
      }
      throw error;
    }
  };
  const stream = file.stream();
  let reader;
  try {
    reader = stream.getReader({ mode: "byob" });
  } catch {
    reader = null;
  }
  if (reader !== null) {
    // Read straight into the buffer, which each read hands back.
    let { buffer } = bytes;
    while (filled < file.size) {
      const { done, value } = await readStep(reader,
        new Uint8Array(buffer, filled, Math.min(file.size - filled, READ_PIECE)));
      if (done) {
        break;
      }
      buffer = value.buffer;
      filled += value.length;
      tell("read", filled);
    }
    bytes = new Uint8Array(buffer);
    if (filled === file.size && !(await readStep(reader, new Uint8Array(1))).done) {
      throw new ChangedOnDisk("it grew while it was read");
    }
  } else {
    const plain = stream.getReader();
    for (;;) {
      const { done, value } = await readStep(plain);
      if (done) {
        break;
      }
      if (filled + value.length > bytes.length) {
        throw new ChangedOnDisk("it grew while it was read");
      }
      bytes.set(value, filled);
      filled += value.length;
      tell("read", filled);
    }
  }
  if (filled !== bytes.length) {
    throw new ChangedOnDisk("it shrank while it was read");
  }
  return bytes;
}

// Returns the error stream: each whole line the program writes to it goes to
// the screen, but for those that give a command to restore the league.
// A last line with no line feed after it is passed on by flush().
function errorStream() {
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  let partial = "";
  const pass = (lines) => {
    const shown = lines.filter((line) => !RESTORE_COMMAND.test(line)).join("");
    if (shown !== "") {
      postMessage({ kind: "output", bytes: encoder.encode(shown) });
    }
  };
  const stream = new ConsoleStdout((written) => {
    const lines = (partial + decoder.decode(written, { stream: true })).split(/(?<=\n)/);
    partial = lines[lines.length - 1].endsWith("\n") ? "" : lines.pop();
    pass(lines);
  });
  stream.flush = () => {
    pass([partial + decoder.decode()]);
    partial = "";
  };
  return stream;
}

// The Blobs of a league are made of pieces of this many bytes, and no more
// than PIECES_ON_THE_WAY of them are made before the browser has taken them
// into its own store, so that it holds no more than those twice, here and
// there, while it takes them in. Each piece costs a round trip to the
// browser's store: one large piece at a time is faster than several small
// ones on the way, for the same bytes in flight (64 MiB: 24 ms against 60 ms
// in four pieces of 16 MiB, in Chromium).
const BLOB_PIECE = 64 * 1024 * 1024;
const PIECES_ON_THE_WAY = 1;

// Returns a Blob of bytes, made of pieces as above; tells made the bytes made
// into pieces so far, as each piece is made.
async function pieceByPiece(bytes, made) {
  const pieces = [];
  const taken = [];
  for (let start = 0; start < bytes.length; start += BLOB_PIECE) {
    if (taken.length >= PIECES_ON_THE_WAY) {
      await taken.shift();
    }
    const piece = new Blob([bytes.subarray(start, start + BLOB_PIECE)]);
    taken.push(piece.slice(0, 1).arrayBuffer());
    pieces.push(piece);
    made(Math.min(start + BLOB_PIECE, bytes.length));
  }
  return new Blob(pieces);
}

// Puts the league's bytes as read back in its buffer, and returns the bytes
// the run wrote there, as [offset, byte] pairs, to put back in turn.
function swapAsRead(league, pairs = [...league.bytesAsRead]) {
  return pairs.map(([offset, byte]) => {
    const other = league.buffer[offset];
    league.buffer[offset] = byte;
    return [offset, other];
  });
}

// Returns the SHA-256 of file's bytes. Web Crypto takes a copy of them at
// once, so a clone's are put in place in the league's buffer for the call
// alone rather than copied once more.
async function fileSha256(file, league) {
  if (!(file instanceof CloneFile && file.cloned)) {
    return sha256(file.data);
  }
  const written = swapAsRead(league);
  try {
    return sha256(league.buffer.subarray(0, file.length));
  } finally {
    swapAsRead(league, written);
  }
}

// Returns the records of the files in folder for the page; after exit status
// 0, each with its SHA-256 and its Blob. The checksums are taken first, one
// at a time. The league and its clones of the same length share one Blob of
// the league's bytes from the end of its last write on, so that the browser
// holds the bytes of the league once for the page, however many files hold
// them; it is made last, when the league's bytes here are needed for nothing
// else.
async function handedBack(folder, league, status, offsets, tell) {
  const files = [...folder.contents].filter(([, entry]) => entry instanceof SizedFile || entry instanceof DiskFile);
  const records = files.map(([name, entry]) => ({
    name,
    values: offsets.map((offset) => (offset < entry.length ? entry.read(offset, offset + 1)[0] : undefined)),
    onDisk: entry instanceof DiskFile,
  }));
  if (status !== 0) {
    return records;
  }
  for (const [index, [, entry]] of files.entries()) {
    records[index].sha256 = await fileSha256(entry, league);
    tell("checksums", Math.round(((index + 1) * 2 * league.lengthAsRead) / files.length));
  }
  const shareFrom = league.reshaped ? league.length : Math.min(league.writtenEnd, league.length);
  const shared = await pieceByPiece(league.buffer.subarray(shareFrom, league.length),
    (made) => tell("files", shareFrom + made));
  files.forEach(([, entry], index) => {
    const sharing = entry === league ||
      (entry instanceof CloneFile && entry.cloned && entry.length === league.length && !league.reshaped);
    if (entry instanceof DiskFile) {
      return;
    }
    const parts = sharing ? [entry.read(0, shareFrom).slice(), shared] : [entry.data];
    records[index].blob = new Blob(parts, { type: "application/octet-stream" });
  });
  return records;
}

// Runs krestix on the league in file under the name name, posting what it
// writes and how far it has gone, and posts its end.
async function run({ name, file, offsets, backup }) {
  const tell = progressTeller(file.size);
  const league = new LeagueFile(await readFile(file, tell));
  const folder = new PreopenDirectory(".", new Map());
  folder.dir = new RunFolder(name, league, (end) => tell("copy", Math.min(end, league.lengthAsRead)));
  if (backup !== undefined) {
    const reader = new FileReaderSync();
    folder.dir.contents.set(backup.name, new DiskFile(backup.file.size,
      (start, end) => new Uint8Array(reader.readAsArrayBuffer(backup.file.slice(start, end)))));
  }
  const screen = new ConsoleStdout((written) => postMessage({ kind: "output", bytes: written }));
  const input = new OpenFile(new File(new Uint8Array(0), { readonly: true }));
  const errors = errorStream();
  const runtime = new WASI(["krestix", name], [], [input, screen, errors, folder], { debug: false });
  countArgumentBytes(runtime);
  writeFromMemory(runtime);
  const instance = await WebAssembly.instantiate(await program, { wasi_snapshot_preview1: runtime.wasiImport });
  const status = runtime.start(instance);
  errors.flush();
  postMessage({ kind: "end", status, files: await handedBack(folder.dir, league, status, offsets, tell) });
}

addEventListener("message", async ({ data }) => {
  try {
    await run(data);
  } catch (error) {
    postMessage({ kind: "fault", message: error instanceof ChangedOnDisk ? error.message : String(error),
      changed: error instanceof ChangedOnDisk });
  }
});
