#!/usr/bin/env bash
# The wizard at display scales: the real Uninstall.exe, started as the second
# stage on an installed product, at 96 DPI and then at 120, 144 and 192.
#
#   the size       the main window covers MulDiv(450, dpi, 96) x
#                  MulDiv(491, dpi, 96) pixels of the X screen
#   sharpness      the text of "立即卸载" on the confirmation page is as
#                  sharp as at 96 DPI: drawn at the scale, not a 96-DPI frame
#                  stretched by Wine (tools/image-check.py sharpness)
#   real input     at 120, 144 and 192 DPI the whole uninstall by clicks at
#                  the scaled places: "立即卸载", the progress page, "卸载完成";
#                  the product is gone, the application data kept
#   the pictures   each page shot against its reference composed offscreen at
#                  the scale from artwork-ref/<dpi>/ (the artwork rendered
#                  by the build at that very scale, testbin/
#                  wizard_page_reference.exe), leaving out what varies
#                  between runs (tools/image-check.py compare); saved beside
#                  the shots as scale-<dpi>-<page>-reference.png
#
# It changes the prefix's scale, which restarts the session's Wine, and sets
# 96 again on every way out. Screenshots: BUILD/screenshots/scale-<dpi>-<page>.png.
#
#   display_scale.sh BUILD
set -euo pipefail

build=$(cd "${1:?usage: display_scale.sh BUILD}" && pwd)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
harness="$root/tools/wine/harness.sh"
check=(python3 "$root/tools/image-check.py")
# shellcheck source=../../tools/wizard-input.sh
. "$root/tools/wizard-input.sh"
# shellcheck source=uninstaller_run.sh
. "$root/tests/wizard/uninstaller_run.sh"
cleanup() {
  end_uninstaller
  product clean >/dev/null 2>&1 || true
  bash "$harness" scale "$build" 96 || echo "FAILED: the prefix's scale could not be set back to 96" >&2
  rm -rf "$out" "$out.check" "$out.reference"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# What failed but lets the other scales run; reported at the end.
failures=()
failed() {
  echo "FAILED at $wizard_dpi DPI: $*" >&2
  failures+=("$wizard_dpi DPI: $*")
}

# The main window's place and size on the X screen (wx wy ww wh): the
# largest window of the program's, as X has it (not as Windows programs are
# told it: an unaware one is told the window at 96 DPI).
find_window() {
  local geometry
  geometry=$(xwininfo -root -tree | grep -a '("uninstall.exe" ' \
    | sed -n 's/.*  \([0-9]*\)x\([0-9]*\)+-*[0-9]*+-*[0-9]*  +\(-*[0-9]*\)+\(-*[0-9]*\)$/\1 \2 \3 \4/p' \
    | sort -k1,1nr -k2,2nr | head -n 1)
  [ -n "$geometry" ] || fail "no window of Uninstall.exe on the X screen"
  read -r ww wh wx wy <<<"$geometry"
}

# The pointer goes to the background first: a control under it would be
# drawn hovered.
shot() {
  xdotool mousemove $((wx + $(wizard_px 60))) $((wy + $(wizard_px 200)))
  sleep 0.3
  wizard_shot "$shots/scale-$wizard_dpi-$1.png"
  pages+=("$1")
}

# The text of "立即卸载": its button (141, 333, 157 x 45) less the rounded
# ends and the rim, whose soft edges are the artwork's, not the text's.
text_rect() { echo "$(wizard_px 167),$(wizard_px 341),$(wizard_px 105),$(wizard_px 30)"; }
sharpness() { "${check[@]}" sharpness "$shots/scale-$wizard_dpi-confirmation.png" "$(text_rect)"; }
# The text drawn at a scale scores about as at 96 DPI: measured on crisp
# renderings at 1.25 to 2 times, within 0.5 % of the 1x value (and up to 10 %
# above it for smoothed text); the gentlest stretch Wine makes of a 96-DPI
# frame (120 DPI) scored 6 % below it, a stretch by 1.25 of smooth shapes 4 %
# below. Screenshots of the same page measure the same, so 3 % below is
# allowed.
sharpness_floor() { awk -v base="$1" 'BEGIN { printf "%.3f", base * 0.97 }'; }

# The pages against the references of the build's reference program: mean
# and 99th percentile of the difference over the opaque pixels, the varying
# places left out. Measured: at most 0.62 and 6 (at 120 DPI; 0 and 0 at
# 192, where the 2x artwork is drawn as it is); a page softened by a
# stretch as small as 450 to 563 pixels scores 1.9 and 26.
reference="$build/testbin/wizard_page_reference.exe"
compare_pages() {
  [ "$wizard_dpi" != 96 ] || return 0
  local images="$build/artwork-ref/$wizard_dpi"
  [ -d "$images" ] || { failed "no reference artwork in $images"; return 0; }
  local work=vorud-scale
  local inside_images="C:\\$work\\images" inside_out="C:\\$work\\out"
  local linux
  linux=$(bash "$harness" windows-path "$build" "C:\\$work")
  rm -rf "$linux"
  mkdir -p "$linux/images" "$linux/out"
  cp -r "$images/." "$linux/images/"
  if ! bash "$harness" run "$build" "$reference" --dpi "$wizard_dpi" --images "$inside_images" \
      --out "$inside_out" >"$out.reference" 2>&1; then
    failed "the reference program failed: $(tr -d '\r' <"$out.reference")"
    return 0
  fi
  local page masks line picture
  for page in "${pages[@]}"; do
    picture="$linux/out/$page.png"
    [ -f "$picture" ] || { failed "the reference program wrote no $page.png"; continue; }
    masks=()
    while read -r line; do
      masks+=(--mask "$line")
    done < <(tr -d '\r' <"$out.reference" | awk -v page="$page" '$1 == "mask" && $2 == page { print $3 "," $4 "," $5 "," $6 }')
    convert "$picture" "PNG32:$shots/scale-$wizard_dpi-$page-reference.png"
    if ! "${check[@]}" compare "$shots/scale-$wizard_dpi-$page.png" "$picture" "${masks[@]}" \
        --max-mean 1.2 --max-p99 10 >"$out.check" 2>&1; then
      failed "the $page page differs from its reference: $(sed 's/^FAILED: //' "$out.check" | paste -sd ';' | sed 's/;/; /g')"
    else
      echo "$wizard_dpi DPI: the $page page matches its reference ($(head -n 1 "$out.check"))"
    fi
  done
  rm -rf "$linux"
}

base=""
for wizard_dpi in 96 120 144 192; do
  fail_context="at $wizard_dpi DPI"
  pages=()
  bash "$harness" scale "$build" "$wizard_dpi" || fail "the scale could not be set"
  if [ "$wizard_dpi" != 96 ]; then start_uninstaller 1500; else start_uninstaller 0; fi
  find_window
  want="$(wizard_px 450)x$(wizard_px 491)"
  if [ "${ww}x$wh" != "$want" ]; then
    failed "the window is ${ww}x$wh on the screen, not $want"
  else
    echo "$wizard_dpi DPI: the window is $want"
  fi
  shot confirmation

  measured=$(sharpness) || fail "the sharpness could not be measured: $measured"
  score=$(awk '{ print $2 }' <<<"$measured")
  if [ "$wizard_dpi" = 96 ]; then
    base=$score
    echo "96 DPI: the text of 立即卸载: $measured"
  else
    floor=$(sharpness_floor "$base")
    if awk -v score="$score" -v floor="$floor" 'BEGIN { exit !(score < floor) }'; then
      failed "the text of 立即卸载 is less sharp than at 96 DPI, as a 96-DPI frame stretched:" \
        "sharpness $score, at least $floor wanted (96 DPI: $base)"
    else
      echo "$wizard_dpi DPI: the text of 立即卸载 is as sharp as at 96 DPI: $measured (96 DPI: $base)"
    fi
  fi

  if [ "$wizard_dpi" != 96 ]; then
    wizard_click_uninstall
    expect_log 'Progress: 1[0-9]$' 300
    shot progress
    expect_log 'uninstall end callback'
    sleep 0.5
    shot completion
    wizard_click_done
    finish
    product check kept >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "after the uninstall by clicks"; }
    echo "$wizard_dpi DPI: the whole uninstall by clicks at the scaled places; the product is gone"
  else
    # Esc on the confirmation page closes it, with nothing removed.
    xdotool mousemove $((wx + $(wizard_px 60))) $((wy + $(wizard_px 200))); sleep 0.3
    xdotool key Escape
    finish
  fi
  uninstaller=""
  compare_pages
done

if [ ${#failures[@]} -gt 0 ]; then
  echo "FAILED: ${#failures[@]} check(s):" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "screenshots: $shots/scale-*.png"
