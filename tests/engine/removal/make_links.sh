#!/usr/bin/env bash
# Lays out C:\vorud-links in the build tree's Wine prefix for the link tests:
# one folder per case, each with a target folder of files that must survive
# and Unix symbolic links to it, which Wine shows as folders with the
# reparse-point attribute. Windows programs cannot make such links under
# Wine, so the test run makes them here first.
#
#   make_links.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=${1:?source dir}
build=${2:?build dir}
bash "$source_dir/tools/wine/harness.sh" prefix "$build"
root="$build/wine/prefix/drive_c/vorud-links"
# rm does not follow the links.
rm -rf "$root"

case_folder() {
  local folder="$root/$1"
  mkdir -p "$folder/target/sub"
  echo keep >"$folder/target/a.txt"
  echo keep >"$folder/target/sub/b.txt"
  echo keep >"$folder/target/sub/c.tmp"
}

# The product folder: a link inside a listed folder and a listed link.
case_folder entries
mkdir -p "$root/entries/product/Utils"
echo x >"$root/entries/product/Utils/x.dll"
ln -s ../../target "$root/entries/product/Utils/data"
ln -s ../target "$root/entries/product/cache"

# A folder deleted with scheduling, the ".tmp" sweep and a registry list.
for name in pending sweep registry; do
  case_folder "$name"
  mkdir -p "$root/$name/folder"
  echo x >"$root/$name/folder/x.tmp"
  ln -s ../target "$root/$name/folder/data"
done

# The link itself handed to each operation.
for name in tree one pending_itself; do
  case_folder "$name"
  ln -s target "$root/$name/link"
done

# Names in the App Paths lists that pass through a link in the product
# folder: signed fakes behind the links, which must never be loaded or
# started, and a plain file in the folder itself.
case_folder listed
hooks="$build/testbin/hooks"
cp "$hooks/hook_text.publisher.dll" "$root/listed/target/text.dll"
cp "$hooks/hook_uninst.publisher.dll" "$root/listed/target/uninst.dll"
cp "$hooks/hook_program.publisher.exe" "$root/listed/target/tool.exe"
mkdir -p "$root/listed/product/sub"
echo x >"$root/listed/product/plain.txt"
ln -s ../target "$root/listed/product/data"
ln -s ../../target "$root/listed/product/sub/inner"

# The log at paths that are links to files elsewhere (the logger must neither
# append to nor delete what they name): a symbolic link, one whose file does
# not exist, a hard link, and a link to an oversized file.
mkdir -p "$root/log/outside" "$root/log/linked" "$root/log/dangling" "$root/log/hard" "$root/log/oversized"
echo "not the log" >"$root/log/outside/linked.txt"
echo "not the log either" >"$root/log/outside/hard.txt"
truncate -s 1073741825 "$root/log/outside/oversized.txt"
ln -s ../outside/linked.txt "$root/log/linked/vorud_uninst.log"
ln -s ../outside/missing.txt "$root/log/dangling/vorud_uninst.log"
ln "$root/log/outside/hard.txt" "$root/log/hard/vorud_uninst.log"
ln -s ../outside/oversized.txt "$root/log/oversized/vorud_uninst.log"

# A Unix program the redirection tests start (Wine runs a Unix program given
# by its path) to put a link in place of a folder in the middle of a walk,
# and to remove it again (Wine's own calls would reach what it points at):
#   make-link.sh LINK TARGET    both Windows paths on C: ("C:\...")
#   make-link.sh LINK           removes the link (only a link)
cat >"$root/make-link.sh" <<'SCRIPT'
#!/bin/sh
drive_c=$(cd "$(dirname "$0")/.." && pwd)
unix() { printf '%s' "$1" | sed -e 's/^[Cc]://' -e 's/\\/\//g'; }
link="$drive_c$(unix "$1")"
if [ $# -eq 1 ]; then
  [ -L "$link" ] && rm -f "$link"
  exit 0
fi
ln -s "$drive_c$(unix "$2")" "$link"
SCRIPT
chmod +x "$root/make-link.sh"
