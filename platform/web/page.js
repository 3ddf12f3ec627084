// The page: a league chosen or dropped is run through krestix in memory, in a
// worker of the page's own, the screen shows the run, the outcome says first
// in words what happened and what to do, two links hand back the league as
// the run left it and its backup, with the SHA-256 of each, and a table shows
// each entry of the logo table before and after.
import LOGO_TABLE from "logo-table.json";
import workerScript from "krestix-worker";
import { FOLDERS_OFFERED, InPlaceFailure, fileIn, mayWrite, writeBytes, writeWhole } from "./in_place.js";
import { ZipRefusal, fileInZip, kindOf } from "./kinds.js";
import { backupNameOf } from "./names.js";
import { offsetText, undoPlan } from "./logo_undo.js";
import { drawScreen, newTerminal, settled } from "./screen.js";
import { sha256 } from "./sha256.js";

const screen = document.getElementById("screen");
const outcome = document.getElementById("outcome");
const statusLine = document.getElementById("status");
const runProgress = document.getElementById("run-progress");
const progress = document.getElementById("progress");
const progressLabel = document.getElementById("progress-label");
const advice = document.getElementById("advice");
const downloads = document.getElementById("downloads");
const exitStatus = document.getElementById("exit-status");
const checksums = document.getElementById("checksums");
const chosen = document.getElementById("chosen");
const changesBox = document.getElementById("changes-box");
const picker = document.getElementById("league");
const dropZone = document.getElementById("drop-zone");
const folderButton = document.getElementById("choose-folder");
const folderNote = document.getElementById("folder");

// The shortest file that holds every entry of the table.
const LEAGUE_LENGTH = Math.max(...LOGO_TABLE.map(({ offset }) => offset)) + 1;

// The count of the table's entries, for the texts that name it.
const ENTRIES = LOGO_TABLE.length;

// The first bytes read of a chosen file: enough for the table's bytes and for
// the signatures of other kinds of file.
const START_LENGTH = Math.max(LEAGUE_LENGTH, 512);

// A league from this size on takes a moment: its run shows its progress.
const PROGRESS_FROM = 8 * 1024 * 1024;

// What each step of a run is doing, for the progress bar's label.
const STEP_NAMES = {
  read: "reading the file",
  copy: "copying it to its backup",
  checksums: "taking the checksums",
  files: "making the files for saving",
};

// What each exit status means, as the command line gives it.
const STATUS_MEANINGS = [
  `all ${ENTRIES} bytes were written`,
  "the league was not changed",
  "the name was refused and nothing was done",
  "the run stopped after it began writing",
];

// The first screen, before a league is chosen: what the page does, in lines
// short enough to read whole on a phone's narrow screen.
const WELCOME_LINES = [
  "",
  `                          KRESTIX ${KRESTIX_VERSION}`,
  "",
  "",
  "   This page gives a league file its logo numbers,",
  "   as the krestix command does.",
  "",
  "   1. Drop the league file (NAME.LGE) on the page,",
  "      or choose it above.",
  "   2. krestix copies it to its backup, NAME.BAK, then",
  `      writes ${ENTRIES} logo numbers into the league. This`,
  "      screen shows the run as the command shows it.",
  "   3. Save the patched league and its backup with",
  "      the links below.",
  "",
  "   The file is read here, in your browser: nothing is",
  "   uploaded, and the file on your disk is not changed.",
  "",
];

// The addresses of the files behind the links now shown, given back to the
// browser when the links are replaced.
let downloadAddresses = [];

// The names of the files offered that the user has not saved yet: leaving
// the page with any asks first.
const unsaved = new Set();

// The folder granted to the page, where the browser can be granted one: the
// runs on a league in it write beside it.
let folder = null;

// The names of the files that wait for the run now going.
const waiting = [];

// The runs one after the other: a file dropped during a run waits for it.
let runs = Promise.resolve();

// The address of the worker's script, made from the page's own script once.
let workerAddress;

// The worker that runs the next league.
let worker;

// Returns the worker, started on first use.
function runner() {
  if (worker === undefined) {
    workerAddress ??= URL.createObjectURL(new Blob([workerScript], { type: "text/javascript" }));
    worker = new Worker(workerAddress);
  }
  return worker;
}

// Ends the worker of a run that has ended, so that the memory it read the
// league into is given back at once, and starts the next one, so that the
// next run finds the program compiled.
function retire(running) {
  running.terminate();
  if (worker === running) {
    worker = undefined;
  }
  try {
    runner();
  } catch {
    // The next run starts it again, and says so when it cannot.
  }
}

// Runs krestix in the worker on file under the name name, with terminal as
// its screen; onChange is called after each text the program writes, and
// with the step, the work done and the whole run's work as the run goes.
// Resolves to the exit status and the Map of the files that the run's folder
// holds afterwards, each with the bytes at the table's offsets (undefined
// past its end), and after exit status 0 its Blob and SHA-256; rejects when
// the program stops in any other way than by exiting, with changed set when
// the file changed on the disk after it was chosen. backup, where given, is
// the backup that the league's folder holds, as { name, file }.
function runInWorker(name, file, terminal, onChange, backup) {
  const running = runner();
  return new Promise((resolve, reject) => {
    const finish = () => {
      running.removeEventListener("message", listen);
      running.removeEventListener("error", fault);
    };
    const listen = ({ data }) => {
      if (data.kind === "output") {
        terminal.write(data.bytes, () => onChange());
      } else if (data.kind === "progress") {
        onChange(data.step, data.done, data.total);
      } else if (data.kind === "end") {
        finish();
        retire(running);
        resolve({
          status: data.status,
          files: new Map(data.files.map((record) => [record.name, record])),
        });
      } else if (data.kind === "fault") {
        finish();
        retire(running);
        reject(Object.assign(new Error(data.message), { changed: data.changed }));
      }
    };
    const fault = (event) => {
      finish();
      event.preventDefault();
      worker = undefined;
      reject(new Error(event.message || "the worker could not start"));
    };
    running.addEventListener("message", listen);
    running.addEventListener("error", fault);
    running.postMessage({ name, file, offsets: LOGO_TABLE.map(({ offset }) => offset), backup });
  });
}

// Draws lines of text on the screen, as a fresh terminal shows them.
async function showText(lines) {
  const terminal = newTerminal();
  try {
    terminal.write(lines.join("\n"));
    await settled(terminal);
    drawScreen(screen, terminal);
  } finally {
    terminal.dispose();
  }
}

// Takes away the links of the last run and gives their files back.
function clearDownloads() {
  for (const address of downloadAddresses) {
    URL.revokeObjectURL(address);
  }
  downloadAddresses = [];
  unsaved.clear();
  downloads.replaceChildren();
}

// Shows or hides the progress bar of the run.
function showProgress(shown) {
  runProgress.hidden = !shown;
  progress.hidden = !shown;
}

// Takes away all that the last run left: its advice, links, checksums, exit
// status and table.
function clearOutcome() {
  clearDownloads();
  advice.textContent = "";
  exitStatus.textContent = "";
  showProgress(false);
  checksums.replaceChildren();
  changesBox.replaceChildren();
}

// Shows the SHA-256 of each file offered, named by its name, in full, and
// how to take the same of a saved file.
function showChecksums(sums) {
  const heading = document.createElement("h2");
  heading.textContent = "SHA-256 checksums";
  const list = document.createElement("dl");
  for (const { name, role, sum } of sums) {
    const term = document.createElement("dt");
    const named = document.createElement("code");
    named.textContent = name;
    term.append(named, `, ${role}:`);
    const value = document.createElement("dd");
    const digits = document.createElement("code");
    digits.className = "sum";
    digits.dataset.file = name;
    digits.textContent = sum;
    value.append(digits);
    list.append(term, value);
  }
  const how = document.createElement("p");
  const [first] = sums;
  const command = (text) => {
    const code = document.createElement("code");
    code.textContent = text;
    return code;
  };
  how.append(
    "To check a file you saved, take its SHA-256 in the folder you saved it to and compare: ",
    command(`sha256sum ${shellQuoted(first.name)}`),
    " on Linux, ",
    command(`shasum -a 256 ${shellQuoted(first.name)}`),
    " on a Mac, ",
    command(`Get-FileHash -LiteralPath ${powerShellQuoted(first.name)}`),
    " in PowerShell on Windows (it shows the same digits in capitals). Your file as it is on the disk has the " +
      "backup's checksum until you save over it.",
  );
  checksums.replaceChildren(heading, list, how);
}

// Returns name quoted for a POSIX shell: in single quotes, each of its own
// single quotes ended, escaped and begun again, and a name that begins with a
// dash after "./", so that no command takes it for an option.
function shellQuoted(name) {
  return `'${name.startsWith("-") ? "./" : ""}${name.replaceAll("'", "'\\''")}'`;
}

// Returns name quoted for PowerShell's -LiteralPath: in single quotes, each
// of its own doubled (PowerShell takes the typographic ones as quotes too).
function powerShellQuoted(name) {
  return `'${name.replace(/['\u2018\u2019\u201a\u201b]/g, (quote) => quote + quote)}'`;
}

// Adds a link that saves blob as a file called name.
function offerDownload(name, blob) {
  const address = URL.createObjectURL(blob);
  downloadAddresses.push(address);
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.textContent = `Save ${name}`;
  unsaved.add(name);
  link.addEventListener("click", () => unsaved.delete(name));
  downloads.append(link);
}


// Returns name as the program sees it: its UTF-8 form read back, so that a
// name the browser holds with a broken character is the same name in the
// page's folder and in the program's texts.
function asProgramSees(name) {
  return new TextDecoder().decode(new TextEncoder().encode(name));
}

// Returns the byte at each entry's offset in bytes, undefined past the end.
function entryValues(bytes) {
  return LOGO_TABLE.map(({ offset }) => (offset < bytes.length ? bytes[offset] : undefined));
}

// Returns a table row of the cells' texts, the first one its header.
function tableRow(texts, cellTag) {
  const row = document.createElement("tr");
  texts.forEach((text, index) => {
    const cell = document.createElement(index === 0 && cellTag === "td" ? "th" : cellTag);
    if (index === 0 && cellTag === "td") {
      cell.scope = "row";
    }
    cell.textContent = text;
    row.append(cell);
  });
  return row;
}

// Shows the table of the entries: each one's name and offset, the value
// before and after (after is undefined for a run that wrote nothing), and
// whether it was written, already right, or lies past the end of the file.
function showChanges(caption, before, after) {
  const table = document.createElement("table");
  table.id = "changes";
  table.createCaption().textContent = caption;
  const head = table.createTHead();
  head.append(tableRow(["Entry", "Offset", "Before", "After", "Note"], "th"));
  const body = table.createTBody();
  LOGO_TABLE.forEach(({ offset, logo, label }, index) => {
    const old = before[index];
    const now = after === undefined ? old : after[index];
    let note;
    if (old === undefined) {
      note = "past the end of the file";
    } else if (old === logo) {
      note = "unchanged: already right";
    } else if (now === logo) {
      note = "written";
    } else {
      note = "not written";
    }
    const row = tableRow([label.trimEnd(), String(offset), old ?? "–", now ?? "–", note].map(String), "td");
    row.className = old === logo ? "unchanged" : "";
    body.append(row);
  });
  // The box scrolls sideways in a narrow window, so the keyboard can reach it.
  const box = document.createElement("div");
  box.className = "table-box";
  box.tabIndex = 0;
  box.setAttribute("role", "region");
  box.setAttribute("aria-label", `The ${ENTRIES} entries`);
  box.append(table);
  changesBox.replaceChildren(box);
}

// Returns the outcome of a run on league, of length bytes, that ended with
// status, with backup the backup's name: its first line, which says in words
// what happened and what to do, and the advice under it.
function outcomeFor(status, league, backup, length) {
  const unchanged = "Nothing to save; the file on your disk is unchanged.";
  if (status === 0) {
    return [
      `Done: all ${ENTRIES} logo numbers are written. Save both files into the league's folder.`,
      `Save both files with the links below: ${league} is the patched league, ${backup} its backup, the ` +
        `league exactly as it was before. Until you save ${league}, the file on your disk is unchanged. ` +
        "Browsers put what they save in their Downloads folder, often without asking: move both files from " +
        `there into the league's folder, replacing ${league} there. A browser that finds a file of the same ` +
        `name in Downloads saves under another one, such as ${renamedByBrowser(league)}: give each its own name ` +
        "back as you move it, or the game will not find the patched league.",
    ];
  }
  if (status === 2) {
    return [
      `Nothing was done: krestix cannot take this file's name. ${unchanged}`,
      "The screen says why. Give the file another name and choose it again.",
    ];
  }
  if (length < LEAGUE_LENGTH) {
    return [
      `This file is too short to be a league (a league has at least ${LEAGUE_LENGTH.toLocaleString("en")} ` +
        `bytes). ${unchanged}`,
      `${league} is too short to be a league: it has ${length.toLocaleString("en")} bytes, and the last of ` +
        `the ${ENTRIES} entries is at offset ${LEAGUE_LENGTH - 1}. The screen shows the run as the command line ` +
        "gives it: krestix stopped at the first entry past the end, and asks to restore the league, which here means " +
        "its copy in this page, and that is not offered. The file on your disk needs no restore.",
    ];
  }
  if (status === 3) {
    return [
      `The run stopped after it began writing. ${unchanged}`,
      "The screen says where it stopped. The copy in this page's memory is not offered.",
    ];
  }
  return [`The league could not be copied or opened, so nothing was written. ${unchanged}`, "The screen says why."];
}

// Returns name as a browser renames a download that meets a file of its
// name: "GLIX.LGE" as "GLIX(1).LGE".
function renamedByBrowser(name) {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? `${name}(1)` : `${name.slice(0, dot)}(1)${name.slice(dot)}`;
}

// Says after the outcome which exit status the command line would give, and
// what that status means; for a file too short to be a league, of length
// bytes, what the run stopped at.
function showExitStatus(status, length) {
  let meaning = STATUS_MEANINGS[status];
  if (status === 3 && length < LEAGUE_LENGTH) {
    const fitting = LOGO_TABLE.filter(({ offset }) => offset < length).length;
    meaning = fitting === 0 ?
      "the run stopped at the first entry, which lies past the end of the file, before it wrote any byte" :
      `the run stopped at the first entry past the end of the file, after it wrote ${fitting} of the ` +
        `${ENTRIES} bytes into its copy in this page`;
  }
  exitStatus.textContent = `Exit status ${status}, as the krestix command gives it` +
    (meaning === undefined ? "." : `: ${meaning}.`);
}

// Names the file of the run now going or last ended beside the chooser, and
// gives the chooser that file, so that it names the same one.
function nameChosenFile(file, ended) {
  chosen.textContent = `${ended ? "Last file chosen" : "Running on"}: ${file.name}` +
    (waiting.length === 0 ? "" : `; waiting for this run to end: ${waiting.join(", ")}`);
  try {
    const transfer = new DataTransfer();
    transfer.items.add(file);
    picker.files = transfer.files;
  } catch {
    // A browser that cannot give an input a file still names it above.
  }
}

// Scrolls the page, where the outcome is not wholly in view, so that its
// first line, with the links right under it, stands at the window's top
// (a whole pixel short of it, so that a fraction never hides its edge).
function bringOutcomeIntoView() {
  const { top, bottom } = outcome.getBoundingClientRect();
  if (top < 0 || bottom > innerHeight) {
    scrollBy(0, Math.floor(top) - 1);
  }
}

// Shows that a run on file has ended: names the file, counts the run, and
// brings the outcome into view with the focus on it, unless the user has
// moved the focus elsewhere since focusAtStart.
function ended(focusAtStart, startedAt, detail, file) {
  showProgress(false);
  nameChosenFile(file, true);
  statusLine.dataset.runs = String(Number(statusLine.dataset.runs ?? 0) + 1);
  performance.measure("krestix run", { start: startedAt, end: performance.now(), detail });
  const focused = document.activeElement;
  if (focused === focusAtStart || focused === null || focused === document.body) {
    statusLine.focus({ preventScroll: true });
    bringOutcomeIntoView();
  }
}

// Returns the words for a file that could not be read as chosen.
function changedOnDisk(name) {
  return `${name} changed on the disk after it was chosen (it was deleted, moved, or written to since), so it ` +
    "cannot be read as it was chosen. Choose it again.";
}

// Ends a run that did nothing with the words said on the status line and in
// the advice.
function endWithWords(focusAtStart, startedAt, file, said, advised) {
  statusLine.textContent = said;
  advice.textContent = advised;
  ended(focusAtStart, startedAt, { league: file.name, bytes: 0 }, file);
}

// Returns the first START_LENGTH bytes of file, or null, having said so,
// when it changed on the disk since it was chosen.
async function startOf(file, focusAtStart, startedAt) {
  try {
    return new Uint8Array(await file.slice(0, START_LENGTH).arrayBuffer());
  } catch {
    endWithWords(focusAtStart, startedAt, file, changedOnDisk(asProgramSees(file.name)),
      "The file on your disk is unchanged.");
    return null;
  }
}

// Returns the league to run on for file: file itself, the one file a zip
// holds, or null, having said why, for a file of another kind.
async function leagueIn(file, start, focusAtStart, startedAt) {
  const found = kindOf(start);
  const name = asProgramSees(file.name);
  if (found === null) {
    return file;
  }
  if (found.zip) {
    try {
      return await fileInZip(file);
    } catch (error) {
      const why = error instanceof ZipRefusal ? error.message : changedOnDisk(name);
      endWithWords(focusAtStart, startedAt, file, `${name} is a zip archive, not a league, and its league cannot ` +
        `be taken out of it here: ${why}. Nothing was done.`, "The file on your disk is unchanged.");
      return null;
    }
  }
  endWithWords(focusAtStart, startedAt, file, `${name} is ${found.kind}, not a league: nothing was done.`,
    "A league has no signature of its own, while this file starts with the signature of " +
      `${found.kind}; patching it would corrupt it. The file on your disk is unchanged. Choose the league itself.`);
  return null;
}

// Writes the outcome of a good run into the granted folder that holds the
// league as it was read (asRead): the backup unless the run kept the one on
// the disk, then the league's changed bytes. Says what was done, or what a
// failure left where; returns whether both were written and read back.
async function writeIntoFolder(league, backup, asRead, before, patched, saved) {
  const changes = LOGO_TABLE.map(({ offset }, index) => [offset, patched.values[index], before[index]])
    .filter(([, now, was]) => now !== was);
  statusLine.textContent = `Writing ${backup} and ${league} into their folder…`;
  try {
    if (!saved.onDisk) {
      await writeWhole(folder, backup, saved.blob, saved.sha256);
    }
    await writeBytes(folder, league, asRead, changes, patched.sha256);
  } catch (error) {
    const failure = error instanceof InPlaceFailure ? error : new InPlaceFailure(String(error), "");
    statusLine.textContent = `Not written into the folder: ${failure.message}. Save both files with the links below.`;
    advice.textContent = `${failure.leftWhere} The links below hand back the patched league and its backup, to ` +
      "save by hand into the league's folder.";
    return false;
  }
  statusLine.textContent = `Done: all ${ENTRIES} logo numbers are written into ${league} in its folder, and ` +
    `${backup} beside it holds the league as it was. Both were read back.`;
  advice.textContent = (saved.onDisk ? `${backup} already held ${league} as it was before its logo numbers were ` +
    "written, so it was kept as it was. " : `${backup} was written first, then the ${changes.length} bytes of ` +
    `${league}. `) + "Nothing is left to save. The browser writes each file through a swap file " +
    `(${league}.crswap) that it puts in the file's place when the write ends, so ${league} is a new file now: ` +
    "a hard link to the league no longer shares it.";
  return true;
}

// Runs krestix on file and shows the outcome. When the run wrote all the
// entries, the league and its backup are written beside it where file is in
// the granted folder and the page may write there; elsewhere links hand them
// back, and the league the user chose stays on their disk as it was.
async function runOnFile(chosenFile, focusAtStart) {
  const startedAt = performance.now();
  clearOutcome();
  nameChosenFile(chosenFile, false);
  statusLine.textContent = `Running krestix on ${asProgramSees(chosenFile.name)}…`;
  if (chosenFile.size >= PROGRESS_FROM) {
    progress.value = 0;
    progress.textContent = "0%";
    progressLabel.textContent = `Running krestix on ${asProgramSees(chosenFile.name)}: ${STEP_NAMES.read}`;
    showProgress(true);
  }
  const start = await startOf(chosenFile, focusAtStart, startedAt);
  if (start === null) {
    return;
  }
  const file = await leagueIn(chosenFile, start, focusAtStart, startedAt);
  if (file === null) {
    return;
  }
  const fromZip = file !== chosenFile;
  const league = asProgramSees(file.name);
  const inFolder = !fromZip && folder !== null ? await fileIn(folder, file.name) : null;
  let place = null;
  if (inFolder !== null) {
    const onDisk = await inFolder.getFile();
    if (onDisk.size === file.size && onDisk.lastModified === file.lastModified) {
      place = { folder, backup: await fileIn(folder, backupNameOf(file.name)) };
    }
  }
  const length = file.size;
  const before = entryValues(fromZip ? new Uint8Array(await file.slice(0, LEAGUE_LENGTH).arrayBuffer()) : start);
  if (length >= LEAGUE_LENGTH && LOGO_TABLE.every(({ logo }, index) => before[index] === logo)) {
    await showText(["", `   ${league} already has these logo numbers.`, "",
      "   Nothing needs doing: krestix did not run,", "   and there is nothing to save."]);
    statusLine.textContent = `${league} already has these logo numbers: nothing needs doing.`;
    advice.textContent = `All ${ENTRIES} entries already hold their logo numbers, so krestix did not run and there ` +
      `is nothing to save. The file on your disk is unchanged; a backup saved from an earlier run is still the ` +
      `league as it was before.`;
    showChanges(`What ${league} holds`, before, undefined);
    ended(focusAtStart, startedAt, { league, bytes: length }, chosenFile);
    return;
  }
  const terminal = newTerminal();
  drawScreen(screen, terminal);
  // The screen of a league that takes a moment is drawn again at most once a
  // frame while the run goes on; a quick run's, once at its end, so that a
  // screen reader hears the screen once.
  let drawing = false;
  let running = true;
  const onChange = (step, done, total) => {
    if (step !== undefined) {
      progress.value = Math.round((100 * done) / total);
      progress.textContent = `${progress.value}%`;
      progressLabel.textContent = `Running krestix on ${league}: ${STEP_NAMES[step]}`;
    }
    if (!drawing && length >= PROGRESS_FROM) {
      drawing = true;
      requestAnimationFrame(() => {
        drawing = false;
        if (running) {
          drawScreen(screen, terminal);
        }
      });
    }
  };
  let result;
  try {
    const backupOnDisk = place?.backup ? { name: place.backup.name, file: await place.backup.getFile() } : undefined;
    result = await runInWorker(league, file, terminal, onChange, backupOnDisk);
    await settled(terminal);
    drawScreen(screen, terminal);
  } catch (error) {
    statusLine.textContent = error.changed ? changedOnDisk(league) : `krestix stopped unexpectedly: ${error.message}`;
    advice.textContent = "The file on your disk is unchanged, and there is nothing to save.";
    ended(focusAtStart, startedAt, { league, bytes: length }, chosenFile);
    return;
  } finally {
    running = false;
    terminal.dispose();
  }
  const backup = [...result.files.keys()].find((name) => name !== league);
  const patched = result.files.get(league);
  const saved = result.files.get(backup);
  [statusLine.textContent, advice.textContent] = outcomeFor(result.status, league, backup, length);
  if (fromZip) {
    advice.textContent = `${league} was taken out of the zip ${asProgramSees(chosenFile.name)}. ${advice.textContent}`;
  }
  if (result.status === 0 && backup !== undefined) {
    const written = place !== null && (await mayWrite(place.folder)) &&
      (await writeIntoFolder(league, backup, file, before, patched, saved));
    if (!written) {
      if (place !== null && statusLine.textContent.startsWith("Done")) {
        advice.textContent = "The browser was not allowed to write into the league's folder, so the files are " +
          `offered for saving. ${advice.textContent}`;
      }
      offerDownload(league, patched.blob);
      offerDownload(backup, saved.blob ?? (await place.backup.getFile()));
      offerFolder(chosenFile);
    }
    showChecksums([
      { name: league, role: written ? "the patched league, as read back" : "the patched league", sum: patched.sha256 },
      {
        name: backup,
        role: saved.onDisk ? "its backup, kept: the league as it was before its logo numbers were written" :
          "its backup, the league as you chose it",
        sum: saved.sha256,
      },
    ]);
  }
  showExitStatus(result.status, length);
  if (backup !== undefined) {
    const caption = result.status === 0 ? `What the run wrote into ${league}` :
      `What the run wrote into its copy of ${league} in the page, which is not offered`;
    showChanges(caption, before, patched.values);
  }
  ended(focusAtStart, startedAt, { league, bytes: length }, chosenFile);
}

// Offers, where the browser can be granted a folder and none holds the
// league yet, to write the run's files into the league's folder in place of
// saving them: the folder chosen, the league is run on again there, so that
// the backup the folder holds is judged as the command line judges it.
function offerFolder(file) {
  if (!FOLDERS_OFFERED) {
    return;
  }
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = `Write into ${asProgramSees(file.name)}'s folder instead`;
  button.addEventListener("click", async () => {
    if ((await grantFolder()) && (await fileIn(folder, file.name)) !== null) {
      chooseFiles([await (await fileIn(folder, file.name)).getFile()]);
    } else if (folder !== null) {
      folderNote.textContent = `The folder ${folder.name} holds no ${asProgramSees(file.name)}: choose the folder ` +
        "the league is in.";
    }
  });
  downloads.append(button);
}

// Asks for a folder, and takes it as the granted one when the page may write
// there. Returns whether it was granted.
async function grantFolder(chosenFolder) {
  let asked = chosenFolder;
  if (asked === undefined) {
    try {
      asked = await showDirectoryPicker({ mode: "readwrite" });
    } catch {
      return false;
    }
  }
  if (!(await mayWrite(asked))) {
    folderNote.textContent = `The browser was not allowed to write into ${asked.name}: a league is run as before, ` +
      "and its files are offered for saving.";
    return false;
  }
  folder = asked;
  folderNote.textContent = `krestix writes into the folder ${folder.name}: a league chosen or dropped from it gets ` +
    "its backup beside it and its logo numbers in place, read back before the page says so.";
  return true;
}

// Returns the one league in folder, as a File, or null where it holds none
// or several (each file whose name ends in .LGE, in any case).
async function oneLeagueIn(granted) {
  const leagues = [];
  for await (const [name, handle] of granted.entries()) {
    if (handle.kind === "file" && /\.lge$/i.test(name)) {
      leagues.push(handle);
    }
  }
  return leagues.length === 1 ? leagues[0].getFile() : null;
}

// Grants a folder (chosenFolder, or one the picker gives), and runs on the
// league in it where it holds one.
async function grantAndRun(chosenFolder) {
  if (!(await grantFolder(chosenFolder))) {
    return;
  }
  const league = await oneLeagueIn(folder);
  if (league !== null) {
    chooseFiles([league]);
  } else {
    folderNote.textContent += " Choose or drop the league from it.";
  }
}

// Undoes a run on the league of the pair of files given: its logo bytes put
// back as its backup holds them, every other byte kept; written in place
// where the granted folder holds the league, else handed back to save.
async function undoOnPair(leagueFile, backupFile, focusAtStart) {
  const startedAt = performance.now();
  const league = asProgramSees(leagueFile.name);
  const backup = asProgramSees(backupFile.name);
  clearOutcome();
  nameChosenFile(leagueFile, false);
  let leagueBytes;
  let backupStart;
  try {
    leagueBytes = new Uint8Array(await leagueFile.arrayBuffer());
    backupStart = new Uint8Array(await backupFile.slice(0, LEAGUE_LENGTH).arrayBuffer());
  } catch {
    endWithWords(focusAtStart, startedAt, leagueFile, changedOnDisk(`${league} or ${backup}`),
      "The files on your disk are unchanged.");
    return;
  }
  const held = entryValues(leagueBytes);
  const plan = undoPlan(LOGO_TABLE, held, backup, backupFile.size, entryValues(backupStart));
  await showText(["", `   krestix puts back the logo bytes of ${league}`, `   as ${backup} holds them.`]);
  if (plan.refused !== undefined) {
    endWithWords(focusAtStart, startedAt, leagueFile, `Nothing was put back: ${plan.refused}`,
      `${league} is unchanged.`);
    showChanges(`What ${league} holds`, held, undefined);
    return;
  }
  const kept = plan.changed.length === 0 ? "" : ` Kept as changed since the backup: ${plan.changed.join("; ")}.`;
  const after = [...held];
  const restored = new Uint8Array(leagueBytes);
  for (const [offset, byte] of plan.putBack) {
    restored[offset] = byte;
    after[LOGO_TABLE.findIndex((entry) => entry.offset === offset)] = byte;
  }
  if (plan.putBack.length === 0) {
    endWithWords(focusAtStart, startedAt, leagueFile, `Nothing to put back: ${league} holds no logo number where ` +
      `${backup} holds another byte.${kept}`, `${league} is unchanged, and there is nothing to save.`);
    return;
  }
  const sum = await sha256(restored);
  const inFolder = folder !== null ? await fileIn(folder, leagueFile.name) : null;
  let written = false;
  if (inFolder !== null && (await mayWrite(folder))) {
    try {
      const changes = plan.putBack.map(([offset, byte]) => [offset, byte, leagueBytes[offset]]);
      await writeBytes(folder, leagueFile.name, leagueFile, changes, sum);
      written = true;
    } catch (error) {
      advice.textContent = error instanceof InPlaceFailure ? `${error.message}. ${error.leftWhere} ` : "";
    }
  }
  statusLine.textContent = `Put back ${plan.putBack.length} logo bytes of ${league} as ${backup} holds them` +
    (written ? ", in its folder, read back." : `. Save ${league} with the link below.`) + kept;
  advice.textContent += `Every other byte of ${league} is as it was, what was saved into it since the backup ` +
    `included. ${backup} is kept.` + (written ? "" : ` Save ${league} into its folder, replacing the league there.`);
  if (!written) {
    offerDownload(league, new Blob([restored]));
  }
  showChecksums([{ name: league, role: "the league with its logo bytes put back", sum }]);
  showChanges(`What was put back into ${league}`, held, after);
  ended(focusAtStart, startedAt, { league, bytes: leagueFile.size }, leagueFile);
}

// Refuses files dropped together, taking away all that the last run left.
async function refuseFiles() {
  clearOutcome();
  chosen.textContent = "";
  picker.value = "";
  statusLine.textContent = "Drop one league file at a time, or a league and its backup (NAME.BAK) together to " +
    "put its logo bytes back.";
  await showText(WELCOME_LINES);
}

// Returns the league and backup of files as [league, backup] when they are
// a league and its backup, else null.
function leagueAndBackup(files) {
  if (files.length !== 2) {
    return null;
  }
  const [first, second] = files;
  if (backupNameOf(first.name) === second.name) {
    return [first, second];
  }
  return backupNameOf(second.name) === first.name ? [second, first] : null;
}

// Runs krestix on the one file in files, after any run still going; a league
// and its backup together are an undo; any other set of files is refused.
function chooseFiles(files, focusAtStart = document.activeElement) {
  if (files.length === 0) {
    return;
  }
  const pair = leagueAndBackup(files);
  const names = files.map(({ name }) => name).join(" and ");
  waiting.push(names);
  if (chosen.textContent.startsWith("Running on")) {
    chosen.textContent = `${chosen.textContent.split(";")[0]}; waiting for this run to end: ${waiting.join(", ")}`;
  }
  runs = runs.then(() => {
    waiting.shift();
    if (pair !== null) {
      return undoOnPair(...pair, focusAtStart);
    }
    return files.length > 1 ? refuseFiles() : runOnFile(files[0], focusAtStart);
  });
}

// The chooser keeps naming the file of the last run. A click empties it first,
// so that choosing the same file again is a change too, and a choice given up
// gives it back: the files, not the chooser's own list, which the emptying
// empties too.
let keptChoice = null;
function giveBackChoice() {
  if (keptChoice !== null && picker.files.length === 0) {
    const transfer = new DataTransfer();
    keptChoice.forEach((file) => transfer.items.add(file));
    picker.files = transfer.files;
  }
  keptChoice = null;
}
picker.addEventListener("click", () => {
  keptChoice = [...picker.files];
  picker.value = "";
});
picker.addEventListener("cancel", giveBackChoice);
picker.addEventListener("change", () => {
  keptChoice = null;
  chooseFiles([...picker.files]);
});
// A browser that fires no cancel gives the focus back to the page at least.
addEventListener("focus", () => setTimeout(giveBackChoice, 500));

// A file dropped anywhere on the page is the league, so that a drop beside
// the box never makes the browser open the file in place of the page. A
// folder dropped is granted, where the browser gives its handle.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  dropZone.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) {
    dropZone.classList.remove("dragging");
  }
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dropZone.classList.remove("dragging");
  const files = [...event.dataTransfer.files];
  const focusAtStart = document.activeElement;
  // The handles are given only while the drop event runs.
  const handles = FOLDERS_OFFERED ?
    [...event.dataTransfer.items].map((item) => item.getAsFileSystemHandle?.() ?? null) : [];
  Promise.all(handles).then(async (given) => {
    const folders = given.filter((handle) => handle?.kind === "directory");
    if (folders.length === 1 && files.length === 1) {
      await grantAndRun(folders[0]);
      return;
    }
    chooseFiles(files, focusAtStart);
  }, () => chooseFiles(files, focusAtStart));
});

if (FOLDERS_OFFERED) {
  folderButton.hidden = false;
  folderButton.addEventListener("click", () => grantAndRun());
}

// Leaving or reloading the page with a file offered and not saved asks first.
addEventListener("beforeunload", (event) => {
  if (unsaved.size > 0) {
    event.preventDefault();
    event.returnValue = "";
  }
});

// Before a league is chosen the screen says what the page does; the worker
// starts meanwhile, so that the first run finds the program compiled.
runs = runs.then(() => showText(WELCOME_LINES));
try {
  runner();
} catch (error) {
  statusLine.textContent = `krestix stopped unexpectedly: ${error.message}`;
}
