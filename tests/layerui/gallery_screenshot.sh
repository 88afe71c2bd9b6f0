#!/usr/bin/env bash
# Runs the gallery under a compositing manager and saves a screenshot of the
# whole screen into BUILD/screenshots/gallery.png. Then checks that per-pixel
# alpha really shows: the soft shadow beside the main window's panel lies over
# the desktop picture, a little darker than it, not over black.
#
#   gallery_screenshot.sh BUILD
set -euo pipefail

build=$(cd "${1:?usage: gallery_screenshot.sh BUILD}" && pwd)
harness="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/wine/harness.sh"
shots="$build/screenshots"
mkdir -p "$shots"

bash "$harness" compositor "$build"
display=$(bash "$harness" display "$build")
log=$(mktemp)
trap 'rm -f "$log"' EXIT

bash "$harness" run "$build" "$build/testbin/layer_gallery.exe" --seconds 8 >"$log" 2>&1 &
gallery=$!

ready=""
for _ in $(seq 1 300); do
  ready=$(tr -d '\r' <"$log" | grep -a -m1 '^ready ' || true)
  [ -n "$ready" ] && break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "the gallery never showed its window:" >&2
  cat "$log" >&2
  exit 1
fi
# Let the compositor catch up with the first frames.
sleep 1
DISPLAY="$display" import -window root "$shots/gallery.png"
wait "$gallery"
echo "screenshot: $shots/gallery.png"

read -r _ left top _ _ <<<"$ready"
brightness() {
  convert "$shots/gallery.png" -format "%[fx:int(255*(p{$1,$2}.r+p{$1,$2}.g+p{$1,$2}.b))]" info:
}
# The main window's panel is inset 24 pixels into its image; its shadow lies
# in that margin. The desktop is measured just left of the window.
shadow=$(brightness $((left + 20)) $((top + 200)))
desktop=$(brightness $((left - 6)) $((top + 200)))
echo "desktop $desktop, shadow over it $shadow (of 765)"
if [ "$shadow" -gt $((desktop - 20)) ] || [ $((shadow * 2)) -lt "$desktop" ]; then
  echo "the shadow is not blended over the desktop: per-pixel alpha does not show" >&2
  exit 1
fi
