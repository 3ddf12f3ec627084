# shellcheck shell=bash
# Checks shared by the install and package tests, sourced by both.

release_checks_sources="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# How many bytes a whole run changes: the entries of the tests' own copy of the
# logo table (EXPECTED_TABLE in tests/support.cpp).
release_checks_entries="$(sed -n '/EXPECTED_TABLE = /,/^});/p' "$release_checks_sources/tests/support.cpp" |
  grep -cE '^ *\{[0-9]+, *[0-9]+, *"')" || true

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
# a synthetic league, and checks that the run succeeded and changed a byte for
# each entry of the table.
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
  [ "$changed" -eq "$release_checks_entries" ] ||
    fail "${command[*]} changed $changed bytes, not $release_checks_entries"
}

# The machine, as uname -m names it, that the build $1 is for (the field
# machine of BUILD/generated/target); this machine's for a build without one.
build_machine() {
  local machine=""
  [ ! -f "$1/generated/target" ] || machine="$(sed -n 's/^machine=//p' "$1/generated/target")"
  echo "${machine:-$(uname -m)}"
}

# Whether a program built for the machine $1 runs here as it is: on that
# machine, and a 32-bit x86 one on x86-64 too.
runs_here() {
  [ "$1" = "$(uname -m)" ] || { [ "$1" = i686 ] && [ "$(uname -m)" = x86_64 ]; }
}

# Runs expect_patches on the krestix $2, built for the machine $1, in the
# folder $3: as it is where it runs here, and under scripts/qemu elsewhere.
expect_patches_on() {
  if runs_here "$1"; then
    expect_patches "$2" "$3"
  else
    expect_patches "$release_checks_sources/scripts/qemu" "$3" "$1" "$2"
  fi
}

# Runs the krestix $2, built for the machine $1, with the words after them.
run_on() {
  if runs_here "$1"; then
    "${@:2}"
  else
    "$release_checks_sources/scripts/qemu" "$@"
  fi
}

# Checks that the ELF binary $1 is made for the machine $2 (as uname -m names
# it), static, and stripped of its symbols and the compiler's notes.
expect_release_binary() {
  local header sections elf_machine
  header="$(readelf --file-header "$1")" || fail "$1 is not an ELF binary"
  case "$2" in
    x86_64) elf_machine="Advanced Micro Devices X86-64" ;;
    i686) elf_machine="Intel 80386" ;;
    aarch64) elf_machine="AArch64" ;;
    armv7l) elf_machine="ARM" ;;
    *) fail "no ELF machine known for $2" ;;
  esac
  grep -q "Machine: *$elf_machine\$" <<<"$header" || fail "$1 is not made for $2: $(grep Machine <<<"$header")"
  if [ "$2" = armv7l ]; then
    grep -q "hard-float ABI" <<<"$header" || fail "$1 is not made for the hard-float ABI of armhf"
  fi
  ! readelf --program-headers "$1" | grep -q INTERP || fail "$1 is not static"
  sections="$(readelf --section-headers --wide "$1")"
  ! grep -qE ' \.(symtab|comment) ' <<<"$sections" || fail "$1 is not stripped"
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

# Checks that the installed README $1 is its users': it tells how krestix is
# called, names the files after it (its package's news and licence), and
# names none of the repository's developer documents or scripts, which no
# package holds.
expect_users_readme() {
  local readme="$1"
  shift
  ! grep -nE 'doc/[a-z]+\.md|scripts/|tests/|cmake --' "$readme" || fail "$readme names what its package does not hold"
  grep -q "^krestix --restore <leaguename>" "$readme" || fail "$readme does not tell how krestix is called"
  local file
  for file in "$@"; do
    grep -qF "\`$file\`" "$readme" || fail "$readme does not name $file"
  done
}
