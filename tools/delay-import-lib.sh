#!/usr/bin/env bash
# Makes a delay-load import library for one system DLL: the functions named,
# taken from the toolchain's own import library, with the DLL loaded at the
# first call of one of them instead of at the program's start.
#
#   tools/delay-import-lib.sh COMPILER NM AR DLLTOOL NAME OUT_DIR FUNCTION...
#
# writes OUT_DIR/libNAME.a (and its NAME.def) for NAME.dll and prints the
# link names of the functions' loading stubs, one per line ("_Name@N" on
# i686, "Name" on x86_64). The program must name them to the linker as
# undefined (-u): the linker takes the library's members for ordinary
# imports, and on i686 it drops a function's stub when only its "__imp_"
# name is referenced, which leaves the function's address 0 (a call through
# it would jump to address 0). The ordinary objects the toolchain's library
# carries beside its imports (GDI+'s has the variables its C++ classes keep
# their shared objects in) come along unchanged.
set -euo pipefail
compiler=$1 nm=$2 ar=$3 dlltool=$4 name=$5 out=$6
shift 6
lib=$("$compiler" -print-file-name="lib$name.a")
[ -f "$lib" ] || { echo "delay-import-lib: no import library lib$name.a for $compiler" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d "$out/.lib$name.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Each function's stub as the import library names it ("T"): "_Name@N"
# (stdcall) on i686, "Name" on x86_64.
stubs=$("$nm" -g --defined-only "$lib" | awk '$2 == "T" { print $3 }')
{
  echo "LIBRARY $name.dll"
  echo "EXPORTS"
  for function in "$@"; do
    stub=$(grep -E "^_?$function(@[0-9]+)?\$" <<<"$stubs" | head -n 1) ||
      { echo "delay-import-lib: $name.dll has no function $function" >&2; exit 1; }
    # The .def names it without the leading "_"; dlltool -k imports it by
    # its name without "@N".
    sed -e 's/^_\(.*@[0-9][0-9]*\)$/\1/' <<<"$stub"
    echo "$stub" >>"$work/stubs"
  done
} >"$work/$name.def"
# Run in the work folder: dlltool names its symbols after the output file.
(cd "$work" && "$dlltool" -k --dllname "$name.dll" --def "$name.def" --output-delaylib "lib$name.a")
# The members without import data (no ".idata$" section) are the ordinary
# objects.
members=$("$ar" t "$lib" | sort -u)
imports=$("$nm" -A "$lib" | awk -F: '/ \.idata\$/ { print $2 }' | sort -u)
for member in $(comm -23 <(echo "$members") <(echo "$imports")); do
  mkdir -p "$work/objects"
  "$ar" p "$lib" "$member" >"$work/objects/$member"
  "$ar" rs "$work/lib$name.a" "$work/objects/$member"
done
mv "$work/$name.def" "$out/$name.def"
mv "$work/lib$name.a" "$out/lib$name.a"
cat "$work/stubs"
