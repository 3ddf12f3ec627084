// The run of krestix, the WebAssembly program, in a Web Worker of the page, so
// that a large league never holds the page's own thread: the league is read,
// copied, patched and made into the files the page hands back all here. Its
// folder is an in-memory one that holds the league under its own file name;
// its standard output and error stream both go to the page's terminal, as
// both go to the terminal on the command line.
//
// The page posts { name, file, offsets }: the league's file name, the File
// itself, and the offsets whose bytes it shows. It gets back, in order:
//   { kind: "output", bytes }         what the program wrote to the screen
//   { kind: "progress", step, done, total }
//                                     how far the run has gone: step is
//                                     "read", "copy", "checksums" or "files",
//                                     done of total counts the work of the
//                                     whole run
//   { kind: "end", status, files }    the exit status and the folder's files
//                                     afterwards, as { name, values, blob,
//                                     sha256 } records: the bytes at the
//                                     offsets, and after exit status 0 alone
//                                     the file as a Blob and its SHA-256 in
//                                     hexadecimal
//   { kind: "fault", message }        the program stopped otherwise than by
//                                     exiting (a fault, a trap), or the file
//                                     could not be read
//
// The error stream reaches the screen without the lines that give a command
// to restore the league from its backup: they are meant for a shell, the page
// never changes the file on the disk, and it says in its own words what there
// is to do.

import { ConsoleStdout, Directory, File, Inode, OpenFile, PreopenDirectory, WASI, wasi } from "@bjorn3/browser_wasi_shim";

// The program, built into the worker as its bytes.
import programBytes from "krestix.wasm";

const program = WebAssembly.compile(programBytes);

// The progress is told in steps of this share of the run's work, at most.
const PROGRESS_STEP = 1 / 100;

// A line of the error stream that gives a shell command to restore the
// league ("krestix: to restore the league from its backup, run: cp ...").
const RESTORE_COMMAND = /^krestix: to .*\brun: /;

// Returns whether a and b, of one length, hold the same bytes.
function sameBytes(a, b) {
  if (a.byteOffset % 4 !== 0 || b.byteOffset % 4 !== 0) {
    return a.every((byte, index) => byte === b[index]);
  }
  const words = Math.floor(a.length / 4);
  const wordsOfA = new Int32Array(a.buffer, a.byteOffset, words);
  const wordsOfB = new Int32Array(b.buffer, b.byteOffset, words);
  for (let index = 0; index < words; index += 1) {
    if (wordsOfA[index] !== wordsOfB[index]) {
      return false;
    }
  }
  for (let index = words * 4; index < a.length; index += 1) {
    if (a[index] !== b[index]) {
      return false;
    }
  }
  return true;
}

// A file of the run's folder, its bytes in one buffer that is sized once: the
// league keeps the buffer it came in, and a file that outgrows its room gets
// a larger buffer, twice the size, so that no write copies the whole file.
class SizedFile extends Inode {
  constructor(bytes, room, onWritten = () => {}) {
    super();
    this.buffer = bytes.length >= room ? bytes : new Uint8Array(room);
    if (this.buffer !== bytes) {
      this.buffer.set(bytes);
    }
    this.length = bytes.length;
    this.onWritten = onWritten;
  }

  get data() {
    return this.buffer.subarray(0, this.length);
  }

  get size() {
    return BigInt(this.length);
  }

  stat() {
    return new wasi.Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, this.size);
  }

  path_open(oflags) {
    if ((oflags & wasi.OFLAGS_TRUNC) === wasi.OFLAGS_TRUNC) {
      this.resize(0);
    }
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenSizedFile(this) };
  }

  // Returns the bytes from start up to end, which lie within the file.
  read(start, end) {
    return this.buffer.subarray(start, end);
  }

  // Sets the file's length, the bytes past its old end zero.
  resize(length) {
    if (length > this.buffer.length) {
      const larger = new Uint8Array(Math.max(length, 2 * this.buffer.length));
      larger.set(this.data);
      this.buffer = larger;
    } else if (length > this.length) {
      this.buffer.fill(0, this.length, length);
    }
    this.length = length;
  }

  // Writes bytes at offset, lengthening the file as far as they reach.
  write(bytes, offset) {
    const end = offset + bytes.length;
    if (end > this.length) {
      this.resize(end);
    }
    this.buffer.set(bytes, offset);
    this.onWritten(end);
  }
}

// The league, in the buffer it was read into, which the program patches in
// place. It keeps the byte as read at each offset the program writes, so that
// the league as read stays at hand without a copy of it: for the backup, a
// clone of it, and for the files handed back, which share all their bytes
// from the end of the last write on.
class LeagueFile extends SizedFile {
  constructor(bytes) {
    super(bytes, bytes.length);
    this.lengthAsRead = bytes.length;
    this.bytesAsRead = new Map();
    this.writtenEnd = 0;
    this.reshaped = false;
    this.clones = new Set();
  }

  // Returns the bytes from start up to end as the league was read.
  readAsRead(start, end) {
    const view = this.buffer.subarray(start, end);
    const changed = [...this.bytesAsRead].filter(([offset]) => offset >= start && offset < end);
    if (changed.length === 0) {
      return view;
    }
    const bytes = view.slice();
    for (const [offset, byte] of changed) {
      bytes[offset - start] = byte;
    }
    return bytes;
  }

  // A change of length leaves the bytes as read behind: the clones take
  // theirs first.
  resize(length) {
    if (length !== this.length) {
      for (const clone of [...this.clones]) {
        clone.ownBytes();
      }
      this.reshaped = true;
    }
    super.resize(length);
  }

  write(bytes, offset) {
    const end = Math.min(offset + bytes.length, this.lengthAsRead);
    for (let at = offset; at < end; at += 1) {
      if (!this.bytesAsRead.has(at)) {
        this.bytesAsRead.set(at, this.buffer[at]);
      }
    }
    this.writtenEnd = Math.max(this.writtenEnd, offset + bytes.length);
    super.write(bytes, offset);
  }
}

// A file the program makes in the run's folder. While each write to it puts
// the league's bytes as read at the same place, right after what it holds, as
// the backup's copy does, it is a clone of the league: it holds no bytes of
// its own and reads as the league was read. Any other write, or a longer
// length, gives it a buffer of its own, with room for a copy of the league,
// and it is an ordinary file from then on.
class CloneFile extends SizedFile {
  constructor(league, onWritten) {
    super(new Uint8Array(0), 0, onWritten);
    this.league = league;
    league.clones.add(this);
  }

  get cloned() {
    return this.league !== null;
  }

  get data() {
    return this.cloned ? this.league.readAsRead(0, this.length) : super.data;
  }

  read(start, end) {
    return this.cloned ? this.league.readAsRead(start, end) : super.read(start, end);
  }

  // Gives the file a buffer of its own, its bytes in it.
  ownBytes() {
    if (!this.cloned) {
      return;
    }
    const bytes = this.data;
    this.buffer = new Uint8Array(Math.max(this.league.lengthAsRead, bytes.length));
    this.buffer.set(bytes);
    this.league.clones.delete(this);
    this.league = null;
  }

  resize(length) {
    if (this.cloned && length <= this.length) {
      this.length = length;
      return;
    }
    this.ownBytes();
    super.resize(length);
  }

  write(bytes, offset) {
    const end = offset + bytes.length;
    if (this.cloned && offset <= this.length && end <= this.league.lengthAsRead &&
      sameBytes(bytes, this.league.readAsRead(offset, end))) {
      this.length = Math.max(this.length, end);
      this.onWritten(end);
      return;
    }
    this.ownBytes();
    super.write(bytes, offset);
  }
}

// An open SizedFile: the shim's own seeks, reads that hand the shim a view of
// the bytes (it copies them straight into the program's memory), and writes
// that go into the file's room.
class OpenSizedFile extends OpenFile {
  fd_read(size) {
    const start = Math.min(Number(this.file_pos), this.file.length);
    const data = this.file.read(start, Math.min(start + size, this.file.length));
    this.file_pos += BigInt(data.length);
    return { ret: wasi.ERRNO_SUCCESS, data };
  }

  fd_pread(size, offset) {
    const start = Math.min(Number(offset), this.file.length);
    return { ret: wasi.ERRNO_SUCCESS, data: this.file.read(start, Math.min(start + size, this.file.length)) };
  }

  fd_allocate(offset, length) {
    const end = Number(offset + length);
    if (end > this.file.length) {
      this.file.resize(end);
    }
    return wasi.ERRNO_SUCCESS;
  }

  fd_filestat_set_size(size) {
    this.file.resize(Number(size));
    return wasi.ERRNO_SUCCESS;
  }

  fd_write(bytes) {
    this.file.write(bytes, Number(this.file_pos));
    this.file_pos += BigInt(bytes.length);
    return { ret: wasi.ERRNO_SUCCESS, nwritten: bytes.length };
  }

  fd_pwrite(bytes, offset) {
    this.file.write(bytes, Number(offset));
    return { ret: wasi.ERRNO_SUCCESS, nwritten: bytes.length };
  }
}

// The run's folder: the league under its name, and a file the program makes
// in it a CloneFile of the league, whose writes are told to onWritten.
class RunFolder extends Directory {
  constructor(name, league, onWritten) {
    super(new Map([[name, league]]));
    this.league = league;
    this.onWritten = onWritten;
  }

  create_entry_for_path(path, isDirectory) {
    const made = super.create_entry_for_path(path, isDirectory);
    if (!(made.entry instanceof File)) {
      return made;
    }
    const file = new CloneFile(this.league, this.onWritten);
    for (const [name, entry] of this.contents) {
      if (entry === made.entry) {
        this.contents.set(name, file);
      }
    }
    return { ret: made.ret, entry: file };
  }
}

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

// Reads file into one buffer of its length, telling the progress as it goes.
async function readFile(file, tell) {
  const bytes = new Uint8Array(file.size);
  const reader = file.stream().getReader();
  let filled = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) {
      break;
    }
    if (filled + value.length > bytes.length) {
      throw new Error("the file grew while it was read");
    }
    bytes.set(value, filled);
    filled += value.length;
    tell("read", filled);
  }
  if (filled !== bytes.length) {
    throw new Error("the file shrank while it was read");
  }
  return bytes;
}

// Returns the SHA-256 of bytes in hexadecimal.
async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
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
// there, while it takes them in.
const BLOB_PIECE = 16 * 1024 * 1024;
const PIECES_ON_THE_WAY = 4;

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
  const files = [...folder.contents].filter(([, entry]) => entry instanceof SizedFile);
  const records = files.map(([name, entry]) => ({
    name,
    values: offsets.map((offset) => (offset < entry.length ? entry.read(offset, offset + 1)[0] : undefined)),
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
    const parts = sharing ? [entry.read(0, shareFrom).slice(), shared] : [entry.data];
    records[index].blob = new Blob(parts, { type: "application/octet-stream" });
  });
  return records;
}

// Runs krestix on the league in file under the name name, posting what it
// writes and how far it has gone, and posts its end.
async function run({ name, file, offsets }) {
  const tell = progressTeller(file.size);
  const league = new LeagueFile(await readFile(file, tell));
  const folder = new PreopenDirectory(".", new Map());
  folder.dir = new RunFolder(name, league, (end) => tell("copy", Math.min(end, league.lengthAsRead)));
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
    postMessage({ kind: "fault", message: String(error) });
  }
});
