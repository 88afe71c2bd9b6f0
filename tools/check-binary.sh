#!/usr/bin/env bash
# Checks a built Uninstall.exe: machine type, Authenticode signature by the
# publisher, the administrator manifest, the Chinese version block, the
# embedded setup project archive, and an import table of Known DLLs only
# (which always load from System32) on Windows 7 and 10 alike: every other
# DLL is delay-loaded, after the program has restricted the search to
# System32. Each LIBRARY shipped with it must be a DLL of the same machine
# type, signed by the publisher too: the program loads its libraries only
# when they are.
#
#   tools/check-binary.sh x64|x86 FILE CERT.pem [LIBRARY...]
set -euo pipefail
arch=$1 file=$2 cert=$3
shift 3
fail() { echo "check-binary: $1: ${*:2}" >&2; exit 1; }  # FILE MESSAGE

case "$arch" in
  x86) machine="Intel 80386" bits=PE32 ;;
  x64) machine="x86-64" bits=PE32+ ;;
  *) fail "$file" "unknown architecture $arch" ;;
esac
# kind FILE GUI|DLL: fails unless FILE is a program or library of the
# build's machine type.
kind() {
  local described
  described=$(file -b "$1")
  case "$2" in
    GUI) [[ "$described" == "$bits executable (GUI) $machine"* ]] || fail "$1" "not an $arch GUI program: $described" ;;
    DLL) [[ "$described" == "$bits executable (DLL) ("*") $machine"* ]] || fail "$1" "not an $arch DLL: $described" ;;
  esac
}

# signed FILE: fails unless FILE's signature verifies and its signer's
# subject names the publisher. osslsigncode prints non-ASCII bytes escaped
# as \xHH.
publisher='成都青岚科技有限公司'
escaped=$(printf '%s' "$publisher" | od -An -v -tx1 | tr -d ' \n' | sed 's/\(..\)/\\x\1/g' | tr 'a-f' 'A-F')
signed() {
  local out
  out=$(osslsigncode verify -in "$1" -CAfile "$cert" 2>&1) || fail "$1" "signature does not verify: $out"
  echo "$out" | grep -q 'Signature verification: ok' || fail "$1" "signature does not verify: $out"
  if ! echo "$out" | grep -q -F -e "Subject: /CN=$publisher" -e "Subject: /CN=$escaped"; then
    fail "$1" "not signed in the publisher's name: $(echo "$out" | grep -i subject | head -n 3)"
  fi
}

[ -f "$file" ] || fail "$file" "missing"
kind "$file" GUI
signed "$file"

grep -aq 'level="requireAdministrator"' "$file" || fail "$file" "no administrator manifest"
company=$(printf '%s' "$publisher" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
hex=$(od -An -v -tx1 "$file" | tr -d ' \n')
setupconfig=$(printf 'SETUPCONFIG' | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
[[ "$hex" == *"$company"* ]] || fail "$file" "the version block lost its Chinese text"
[[ "$hex" == *"$setupconfig"* ]] || fail "$file" "no SETUPCONFIG resource"
[[ "$hex" == *377abcaf271c* ]] || fail "$file" "no embedded 7z archive"

# A DLL may be imported directly only when it is a Known DLL on every
# Windows the program supports; one that is Known on some of them only would
# be looked for in the program's folder on the others, before the program's
# first statement. The lists are the values of HKLM\SYSTEM\
# CurrentControlSet\Control\Session Manager\KnownDLLs (the same for 32-bit
# programs) on a fresh installation of each, without the WoW64 layer's own
# entries. ntdll is not listed there; it is always the first DLL loaded,
# from System32.
known_windows7=(advapi32 clbcatq comdlg32 difxapi gdi32 iertutil imagehlp imm32 kernel32 lpk msctf msvcrt
  normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shell32 shlwapi urlmon user32 usp10 wininet
  wldap32 ws2_32)
known_windows10=(advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf
  msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32
  ws2_32)
known=" ntdll "
for dll in "${known_windows10[@]}"; do
  [[ " ${known_windows7[*]} " == *" $dll "* ]] && known+="$dll "
done
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || objdump=i686-w64-mingw32-objdump
imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sed 's/\.dll$//')
[ -n "$imports" ] || fail "$file" "no import table read"
unknown=()
for dll in $imports; do
  [[ "$known" == *" $dll "* ]] || unknown+=("$dll.dll")
done
[ ${#unknown[@]} -eq 0 ] ||
  fail "$file" "imports ${unknown[*]} directly, not a Known DLL on every Windows the program supports: delay-load it"
# The program starts programs with CreateProcessW only: the shell's start
# resolves what it runs through associations the user's registry can change.
shell_starts=$("$objdump" -p "$file" | grep -oE '\bShellExecute[A-Za-z]*' | sort -u | tr '\n' ' ' || true)
[ -z "$shell_starts" ] || fail "$file" "imports ${shell_starts% }: programs start with CreateProcessW"

for library in "$@"; do
  [ -f "$library" ] || fail "$library" "missing"
  kind "$library" DLL
  signed "$library"
done
echo "check-binary: $file ($arch) ok${*:+, with $*}"
