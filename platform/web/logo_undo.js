// The page's undo: a league and its backup give back the league with its
// logo bytes as the backup holds them, and every other byte as the league
// holds it now, so that what the league's owner program has saved since the
// run is kept. The rule of `krestix --restore-logos`: at each offset of the
// table where the league holds the logo number and the backup another byte,
// the backup's byte goes back; a byte that holds neither was changed since,
// and is kept and named.

// Returns an offset as the texts name it, in decimal and in hexadecimal.
export function offsetText(offset) {
  return `${offset} (0x${offset.toString(16).toUpperCase()})`;
}

// Returns what the undo does, from the table (offset and logo of each
// entry), the league's bytes at the table's offsets (undefined past its
// end), and the backup's length and bytes there:
//   { refused }                the words that say why nothing is done
//   { putBack, changed }       putBack the [offset, byte] pairs to write,
//                              changed the words on each byte kept as a
//                              change made since
export function undoPlan(table, leagueBytes, backupName, backupLength, backupBytes) {
  const last = Math.max(...table.map(({ offset }) => offset));
  if (backupLength <= last) {
    return {
      refused: `${backupName} is shorter than the last logo offset, ${last}: it has ` +
        `${backupLength.toLocaleString("en")} bytes, so it is no backup of a league.`,
    };
  }
  if (table.every(({ logo }, index) => backupBytes[index] === logo)) {
    return {
      refused: `${backupName} holds the logo numbers at all ${table.length} offsets: it is the backup of a league ` +
        "that already had them, not of the league as it was, so it has nothing to put back.",
    };
  }
  const putBack = [];
  const changed = [];
  table.forEach(({ offset, logo }, index) => {
    const held = leagueBytes[index];
    const saved = backupBytes[index];
    if (held === undefined || held === saved) {
      return;
    }
    if (held === logo) {
      putBack.push([offset, saved]);
    } else {
      changed.push(`offset ${offsetText(offset)} holds ${held}, neither the logo number ${logo} nor the ` +
        `backup's ${saved}`);
    }
  });
  return { putBack, changed };
}
