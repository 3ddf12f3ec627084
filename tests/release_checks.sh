# Checks shared by the install and package tests, sourced by both.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Checks that the prefix $1 holds what an install puts there on Linux, and
# that the manual page in it is compressed as Debian wants it: gzip -9n, with
# no file name or time kept.
expect_installed_files() {
  local file
  for file in bin/krestix share/man/man1/krestix.1.gz share/doc/krestix/README.md share/doc/krestix/LICENSE \
    share/doc/krestix/NEWS.md; do
    [ -f "$1/$file" ] || fail "$1 lacks $file"
  done
  expect_plain_gzip "$1/share/man/man1/krestix.1.gz"
}

# Checks that $1 is gzip data with no file name and no time in its header, as
# gzip -9n makes it, so that it is the same whenever it is made.
expect_plain_gzip() {
  gzip -t "$1" || fail "$1 is not gzip data"
  local header
  header="$(od -A n -t x1 -N 10 "$1" | tr -d ' \n')"
  # ID 1f 8b, deflate 08, no flags 00 (so no name), time 00000000, most
  # compression 02, and any system.
  [ "${header:0:18}" = "1f8b08000000000002" ] || fail "$1 keeps a name or a time in its gzip header: $header"
}

# Writes a 16 KiB synthetic league to $1: byte i holds 3 * i mod 256.
make_league() {
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((3 * i) % 256 for i in range(16384)))' >"$1"
}

# Runs the krestix command $1 (and the words after it) in a fresh folder $2 on
# a synthetic league, and checks that the run succeeded and changed 29 bytes.
expect_patches() {
  local folder="$2"
  mkdir -p "$folder"
  make_league "$folder/L.LGE"
  local command=("$1")
  shift 2
  command+=("$@")
  (cd "$folder" && "${command[@]}" L >run.out 2>run.err) || fail "${command[*]} L: status $? ($(cat "$folder/run.err"))"
  local changed
  changed="$({ cmp -l "$folder/L.BAK" "$folder/L.LGE" || true; } | wc -l)"
  [ "$changed" -eq 29 ] || fail "${command[*]} changed $changed bytes, not 29"
}

# Checks that the manual page $1 renders with man, names the version $2, and
# draws neither a warning nor an error from mandoc's linter.
expect_good_manual_page() {
  local rendered
  rendered="$(MANWIDTH=80 man -l "$1" 2>&1)" || fail "man -l $1 failed: $rendered"
  grep -q "krestix .* write a fixed set of logo numbers into a league file" <<<"$rendered" ||
    fail "the manual page does not render its name line"
  grep -q "krestix $2" <<<"$rendered" || fail "the manual page does not name version $2"
  local lint
  lint="$(mandoc -Tlint -W warning "$1" 2>&1)" || fail "mandoc -Tlint: $lint"
  [ -z "$lint" ] || fail "mandoc -Tlint: $lint"
}
