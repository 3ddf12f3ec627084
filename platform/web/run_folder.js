// The run's folder in memory, for the worker (run.js): the league in the
// buffer it was read into, patched in place, and each file the program makes
// beside it a clone of the league as read, which holds no bytes of its own for
// as long as it is written as the backup's copy writes it. Each file's bytes
// are in one buffer, sized once, so that no write copies the whole file, as
// the shim's own files do at every write that lengthens them.
import { Directory, File, Inode, OpenFile, wasi } from "@bjorn3/browser_wasi_shim";

// Room for a copy of bytes that do not start at a multiple of 4, one for
// each side of a comparison, kept from one comparison to the next.
const unaligned = [new Uint8Array(0), new Uint8Array(0)];

// Returns bytes, or a copy of them that starts at a multiple of 4 in the
// room of side.
function wordAligned(bytes, side) {
  if (bytes.byteOffset % 4 === 0) {
    return bytes;
  }
  if (unaligned[side].length < bytes.length) {
    unaligned[side] = new Uint8Array(bytes.length);
  }
  const copy = unaligned[side].subarray(0, bytes.length);
  copy.set(bytes);
  return copy;
}

// Returns whether a and b, of one length, hold the same bytes, compared four
// at a time.
function sameBytes(a, b) {
  const first = wordAligned(a, 0);
  const second = wordAligned(b, 1);
  const words = Math.floor(first.length / 4);
  const wordsOfFirst = new Int32Array(first.buffer, first.byteOffset, words);
  const wordsOfSecond = new Int32Array(second.buffer, second.byteOffset, words);
  for (let index = 0; index < words; index += 1) {
    if (wordsOfFirst[index] !== wordsOfSecond[index]) {
      return false;
    }
  }
  for (let index = words * 4; index < first.length; index += 1) {
    if (first[index] !== second[index]) {
      return false;
    }
  }
  return true;
}

// A file of the run's folder, its bytes in one buffer that is sized once: the
// league keeps the buffer it came in, and a file that outgrows its room gets
// a larger buffer, twice the size, so that no write copies the whole file.
export class SizedFile extends Inode {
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
export class LeagueFile extends SizedFile {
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
export class CloneFile extends SizedFile {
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
export class OpenSizedFile extends OpenFile {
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
export class RunFolder extends Directory {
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

// A file of the folder on the disk that the run reads and never writes: the
// backup that a folder granted to the page already holds, read a block at a
// time through readRange(start, end) as the program reads it, so that its
// bytes are never held whole for the run's rules to judge it. A write, or a
// truncation, is refused: the program makes a new backup beside it.
export class DiskFile extends Inode {
  constructor(length, readRange) {
    super();
    this.length = length;
    this.readRange = readRange;
  }

  get data() {
    return this.read(0, this.length);
  }

  get size() {
    return BigInt(this.length);
  }

  stat() {
    return new wasi.Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, this.size);
  }

  path_open(oflags, rights) {
    const writing = (BigInt(rights) & BigInt(wasi.RIGHTS_FD_WRITE)) !== 0n;
    if (writing || (oflags & wasi.OFLAGS_TRUNC) === wasi.OFLAGS_TRUNC) {
      return { ret: wasi.ERRNO_PERM, fd_obj: null };
    }
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenSizedFile(this) };
  }

  read(start, end) {
    return this.readRange(start, end);
  }

  write() {
    throw new Error("a file on the disk was written in the run's folder");
  }

  resize() {
    throw new Error("a file on the disk was resized in the run's folder");
  }
}
