#!/usr/bin/env bash
# Installs the host packages the build and the Wine test harness need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

# Wine itself is not among them: it runs from the trixie root that
# tools/wine/root.sh makes with debootstrap.
packages=(
  debootstrap xvfb xauth xdotool imagemagick librsvg2-bin xcompmgr zopfli
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  cmake ninja-build ccache osslsigncode dpkg-dev googletest
  nodejs npm openssl perl make flock file procps python3
  nsis
)

missing=()
for p in "${packages[@]}"; do
  case "$p" in
    # npm ships inside the nodejs package on some machines; flock lives in util-linux
    npm) command -v npm >/dev/null 2>&1 && continue ;;
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    # the test endpoint runs on any Python 3
    python3) command -v python3 >/dev/null 2>&1 && continue ;;
    flock) command -v flock >/dev/null 2>&1 && continue; p=util-linux ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
