// The page's screen: a terminal of 80 by 25 cells, fed with the bytes that
// krestix writes to standard output and the error stream, and drawn as a grid
// of text whose rows are the lines of the screen element's text.
//
// The terminal is xterm.js's own emulator (its headless build), so the control
// sequences, the line ends, the wrap at the right margin and the width of each
// character are taken exactly as a terminal takes them. Drawing is done here:
// xterm.js's renderer leaves blank rows out of the element's text and adds
// text of its own for measuring, while this grid's text is the screen itself,
// 25 lines, each without the blanks at its end, so that a screen reader reads
// what the screen shows and no more.
import { Terminal } from "@xterm/headless/lib-headless/xterm-headless.mjs";

export const SCREEN_ROWS = 25;
export const SCREEN_COLUMNS = 80;

// A PC text screen's colours: light grey (7) on black (0).
const DEFAULT_FOREGROUND = 7;
const DEFAULT_BACKGROUND = 0;

// Returns a new terminal of the screen's size. A terminal's line discipline
// turns each line feed a program writes into a carriage return and a line
// feed, and so does this one.
export function newTerminal() {
  return new Terminal({
    cols: SCREEN_COLUMNS,
    rows: SCREEN_ROWS,
    convertEol: true,
    scrollback: 0,
    // The headless build counts the cells of its buffer among its proposed
    // interface, and gives them only with this.
    allowProposedApi: true,
  });
}

// Resolves once the terminal has taken in everything written to it so far.
export function settled(terminal) {
  return new Promise((resolve) => terminal.write("", resolve));
}

// Returns the palette index of a cell's colour: one of the 16 colours of a
// PC text screen, or fallback for the default and any other colour.
function paletteIndex(isDefault, isPalette, colour, fallback) {
  if (isDefault || !isPalette || colour > 15) {
    return fallback;
  }
  return colour;
}

// Returns the classes that give the cell its colours, and its width where it
// is a wide character, as one text ("" for a plain cell).
function cellClasses(cell) {
  let foreground = paletteIndex(cell.isFgDefault(), cell.isFgPalette(), cell.getFgColor(), DEFAULT_FOREGROUND);
  let background = paletteIndex(cell.isBgDefault(), cell.isBgPalette(), cell.getBgColor(), DEFAULT_BACKGROUND);
  if (cell.isBold() && foreground < 8) {
    foreground += 8;
  }
  if (cell.isInverse()) {
    [foreground, background] = [background, foreground];
  }
  const classes = [];
  if (foreground !== DEFAULT_FOREGROUND) {
    classes.push(`c${foreground}`);
  }
  if (background !== DEFAULT_BACKGROUND) {
    classes.push(`b${background}`);
  }
  if (cell.getWidth() === 2) {
    classes.push("wide");
  }
  return classes.join(" ");
}

// Appends text to element, in a span of classes when there are any.
function appendRun(element, text, classes) {
  if (text === "") {
    return;
  }
  if (classes === "") {
    element.append(text);
    return;
  }
  const span = document.createElement("span");
  span.className = classes;
  span.textContent = text;
  element.append(span);
}

// Returns the cells of row as [character, classes] pairs, the second cell of
// a wide character left out, without the blanks in the default colours at
// its end: they are drawn by the screen's own background.
function rowCells(line, cell) {
  const cells = [];
  let end = 0;
  for (let column = 0; column < SCREEN_COLUMNS; column += 1) {
    line.getCell(column, cell);
    if (cell.getWidth() === 0) {
      continue;
    }
    const character = cell.getChars() || " ";
    const classes = cellClasses(cell);
    cells.push([character, classes]);
    if (character !== " " || classes !== "") {
      end = cells.length;
    }
  }
  return cells.slice(0, end);
}

// Draws the terminal's screen into element: one line of text per row, the
// rows apart by line feeds, each cell as its character (a blank for an empty
// one) up to the last that shows, runs of cells in the same colours in one
// span. A wide character (two cells) is one character in a span two cells
// wide. The cursor is an empty mark laid over its cell, so that it adds no
// text of its own.
export function drawScreen(element, terminal) {
  const buffer = terminal.buffer.active;
  const cell = buffer.getNullCell();
  element.replaceChildren();
  for (let row = 0; row < SCREEN_ROWS; row += 1) {
    if (row > 0) {
      element.append("\n");
    }
    let run = "";
    let runClasses = "";
    for (const [character, classes] of rowCells(buffer.getLine(buffer.viewportY + row), cell)) {
      if (classes !== runClasses || classes.includes("wide")) {
        appendRun(element, run, runClasses);
        run = "";
        runClasses = classes;
      }
      run += character;
    }
    appendRun(element, run, runClasses);
  }
  const cursor = document.createElement("span");
  cursor.className = "cursor";
  cursor.setAttribute("aria-hidden", "true");
  cursor.style.setProperty("--row", String(buffer.cursorY));
  cursor.style.setProperty("--column", String(Math.min(buffer.cursorX, SCREEN_COLUMNS - 1)));
  element.append(cursor);
}
