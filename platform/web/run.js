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
//   { kind: "progress", done, total } bytes of the backup written so far
//   { kind: "end", status, files }    the exit status and the folder's files
//                                     afterwards, as [name, Blob, the bytes
//                                     at the offsets] records
//   { kind: "fault", message }        the program stopped otherwise than by
//                                     exiting (a fault, a trap)
import { ConsoleStdout, Directory, File, Inode, OpenFile, PreopenDirectory, WASI, wasi } from "@bjorn3/browser_wasi_shim";

// The program, built into the worker as its bytes.
import programBytes from "krestix.wasm";

const program = WebAssembly.compile(programBytes);

// The progress is told in steps of this share of the league, at most.
const PROGRESS_STEP = 1 / 50;

// A file of the run's folder, its bytes in one buffer that is sized once: the
// league keeps the buffer it came in, and a file the program makes gets room
// for a copy of the league. Only a file that outgrows its room gets a larger
// buffer, twice the size, so that no write copies the whole file.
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
      this.length = 0;
    }
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenSizedFile(this) };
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

// An open SizedFile: the shim's own seeks, reads that hand the shim a view of
// the bytes (it copies them straight into the program's memory), and writes
// that go into the file's room.
class OpenSizedFile extends OpenFile {
  fd_read(size) {
    const start = Math.min(Number(this.file_pos), this.file.length);
    const data = this.file.buffer.subarray(start, Math.min(start + size, this.file.length));
    this.file_pos += BigInt(data.length);
    return { ret: wasi.ERRNO_SUCCESS, data };
  }

  fd_pread(size, offset) {
    const start = Math.min(Number(offset), this.file.length);
    return { ret: wasi.ERRNO_SUCCESS, data: this.file.buffer.subarray(start, Math.min(start + size, this.file.length)) };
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

// The run's folder: a file the program makes in it is a SizedFile with room
// for room bytes, whose writes are told to onWritten.
class RunFolder extends Directory {
  constructor(contents, room, onWritten) {
    super(contents);
    this.room = room;
    this.onWritten = onWritten;
  }

  create_entry_for_path(path, isDirectory) {
    const made = super.create_entry_for_path(path, isDirectory);
    if (!(made.entry instanceof File)) {
      return made;
    }
    const file = new SizedFile(new Uint8Array(0), this.room, this.onWritten);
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

// Returns a function that posts the progress of a copy of total bytes as the
// copy reaches each step.
function progressTeller(total) {
  let told = 0;
  return (done) => {
    if (done - told >= total * PROGRESS_STEP || (done === total && told < total)) {
      told = done;
      postMessage({ kind: "progress", done, total });
    }
  };
}

// Runs krestix on the league in file under the name name, posting what it
// writes and how far its copy has gone, and posts its end.
async function run({ name, file, offsets }) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const folder = new PreopenDirectory(".", new Map());
  folder.dir = new RunFolder(new Map([[name, new SizedFile(bytes, bytes.length)]]), bytes.length,
    progressTeller(bytes.length));
  const screen = new ConsoleStdout((written) => postMessage({ kind: "output", bytes: written }));
  const input = new OpenFile(new File(new Uint8Array(0), { readonly: true }));
  const runtime = new WASI(["krestix", name], [], [input, screen, screen, folder], { debug: false });
  countArgumentBytes(runtime);
  const instance = await WebAssembly.instantiate(await program, { wasi_snapshot_preview1: runtime.wasiImport });
  const status = runtime.start(instance);
  const files = [];
  for (const [fileName, entry] of folder.dir.contents) {
    if (entry instanceof SizedFile) {
      const data = entry.data;
      files.push([fileName, new Blob([data], { type: "application/octet-stream" }),
        offsets.map((offset) => data[offset])]);
    }
  }
  postMessage({ kind: "end", status, files });
}

addEventListener("message", async ({ data }) => {
  try {
    await run(data);
  } catch (error) {
    postMessage({ kind: "fault", message: String(error) });
  }
});
