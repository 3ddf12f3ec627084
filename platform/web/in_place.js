// Writing beside the league, in a folder the user has granted to the page
// (the File System Access API of Chromium and Edge): the backup, then the
// league's changed bytes, each file read back before anything is said. What
// the API cannot promise is said, not hidden: the browser writes a file
// through a swap file (NAME.crswap) that it renames over the file on close,
// so the league becomes a new file (a hard link to it no longer shares it),
// and a close never reached leaves the swap file beside it.
import { sha256 } from "./sha256.js";

// Whether this browser can be granted a folder.
export const FOLDERS_OFFERED = typeof window !== "undefined" && "showDirectoryPicker" in window;

// A step that failed, with the words that say what it left where.
export class InPlaceFailure extends Error {
  constructor(message, leftWhere) {
    super(message);
    this.leftWhere = leftWhere;
  }
}

// Returns whether the page may write into folder, asking the user where the
// browser has not been told yet. A prompt answered with Cancel or Escape is
// no grant, whatever the browser's word for it.
export async function mayWrite(folder) {
  try {
    if ((await folder.queryPermission({ mode: "readwrite" })) === "granted") {
      return true;
    }
    return (await folder.requestPermission({ mode: "readwrite" })) === "granted";
  } catch {
    return false;
  }
}

// Returns the handle of the file called name in folder, or null where it
// holds none (or a folder of that name).
export async function fileIn(folder, name) {
  try {
    return await folder.getFileHandle(name);
  } catch {
    return null;
  }
}

// Returns the SHA-256 of the file of handle as it now is on the disk.
async function checksumOnDisk(handle) {
  const file = await handle.getFile();
  return { length: file.size, sum: await sha256(new Uint8Array(await file.arrayBuffer())), file };
}

// Returns the words of an error of the API, for the texts.
function reason(error) {
  return error?.message || String(error);
}

// Writes blob as the file name in folder, whole, and reads it back: it must
// have the checksum sum. A file of that name is replaced only on the close
// that ends the write.
export async function writeWhole(folder, name, blob, sum) {
  let writable;
  try {
    const handle = await folder.getFileHandle(name, { create: true });
    writable = await handle.createWritable();
    await writable.write(blob);
    await writable.close();
    writable = undefined;
    const back = await checksumOnDisk(handle);
    if (back.length !== blob.size || back.sum !== sum) {
      throw new InPlaceFailure(`${name} does not read back as it was written`,
        `${name} in the folder is not a true copy; do not rely on it.`);
    }
  } catch (error) {
    if (error instanceof InPlaceFailure) {
      throw error;
    }
    await writable?.abort().catch(() => {});
    throw new InPlaceFailure(`${name} could not be written into the folder: ${reason(error)}`,
      `${name} in the folder is as it was before; a file ${name}.crswap may be left beside it, which can be ` +
        "deleted.");
  }
}

// Returns the bytes of file at offsets.
async function bytesAt(file, offsets) {
  return Promise.all(offsets.map(async (offset) => new Uint8Array(await file.slice(offset, offset + 1).arrayBuffer())[0]));
}

// Writes the bytes of changes ([offset, byte, was] triples) into the league
// called name in folder, which must still be the file asRead (of its length
// and modification time, and holding was at each offset: a league chosen
// through the page's input is known by these alone), and reads it back: it
// must be of the same length, hold the bytes written, and have the checksum
// sum. Returns the file as read back.
export async function writeBytes(folder, name, asRead, changes, sum) {
  const handle = await fileIn(folder, name);
  if (handle === null) {
    throw new InPlaceFailure(`${name} is no longer in the folder`, `Nothing was written into ${name}.`);
  }
  const now = await handle.getFile();
  const held = await bytesAt(now, changes.map(([offset]) => offset));
  if (now.size !== asRead.size || now.lastModified !== asRead.lastModified ||
    changes.some(([, , was], index) => held[index] !== was)) {
    throw new InPlaceFailure(`${name} changed on the disk after it was read`, `Nothing was written into ${name}.`);
  }
  let writable;
  try {
    writable = await handle.createWritable({ keepExistingData: true });
    for (const [offset, byte] of changes) {
      await writable.write({ type: "write", position: offset, data: new Uint8Array([byte]) });
    }
    await writable.close();
    writable = undefined;
  } catch (error) {
    await writable?.abort().catch(() => {});
    throw new InPlaceFailure(`${name} could not be written: ${reason(error)}`,
      `${name} is as it was: the browser puts its writes in place only when they all end. A file ` +
        `${name}.crswap may be left beside it, which can be deleted.`);
  }
  const back = await checksumOnDisk(handle);
  const bytes = await bytesAt(back.file, changes.map(([offset]) => offset));
  if (back.length !== asRead.size || changes.some(([, byte], index) => bytes[index] !== byte) || back.sum !== sum) {
    throw new InPlaceFailure(`${name} does not read back as it was written`,
      `${name} in the folder may be partly changed.`);
  }
  return back.file;
}
