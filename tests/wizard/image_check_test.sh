#!/usr/bin/env bash
# tools/image-check.py on pictures drawn here (host only, no Wine):
#
#   sharpness   strokes drawn smoothly at 1.25, 1.5 and 2 times their size
#               score as at 1x (within the 3 % the display-scale test allows),
#               the 1x drawing stretched to those sizes, smoothed or with
#               repeated pixels, scores below that
#   compare     a reference against itself shown over black; a change in a
#               masked rectangle or where the reference is not opaque is not
#               counted, a change elsewhere is, and so is another size
#
#   image_check_test.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check=(python3 "$root/tools/image-check.py")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# ------------------------------------------------------------------ sharpness
# strokes SCALE FILE: glyph-like white strokes on a button's pink, at
# fractional places, 1.6 units wide, drawn smoothly at SCALE times their size.
strokes() {
  local draw
  draw=$(awk -v s="$1" 'function p(x, y) { return sprintf("%.2f,%.2f ", x * s, y * s) } BEGIN {
    print "rectangle " p(10.3, 6.4) p(11.9, 24.6)
    print "rectangle " p(14.2, 8.7) p(34.5, 10.3)
    print "rectangle " p(14.2, 21.2) p(34.5, 22.8)
    print "polygon " p(40, 6) p(41.6, 6) p(52, 24) p(50.4, 24)
    print "polygon " p(58, 20) p(78, 9) p(78.6, 10.4) p(58.6, 21.4) }')
  local size ring
  size=$(awk -v s="$1" 'BEGIN { printf "%dx%d", 90 * s + 0.5, 30 * s + 0.5 }')
  ring=$(awk -v s="$1" 'BEGIN { printf "circle %.2f,%.2f %.2f,%.2f", 84 * s, 15 * s, 84 * s, 8.2 * s }')
  convert -size "$size" xc:'#e06080' -fill white -stroke none -draw "$draw" \
    -fill none -stroke white -strokewidth "$(awk -v s="$1" 'BEGIN { print 1.6 * s }')" -draw "$ring" "$2"
}
score() {
  "${check[@]}" sharpness "$1" "0,0,$(identify -format '%w,%h' "$1")" | awk '{ print $2 }'
}

strokes 1 "$work/1x.png"
base=$(score "$work/1x.png")
floor=$(awk -v base="$base" 'BEGIN { printf "%.3f", base * 0.97 }')
#  what                          how it is made
while read -r what how percent; do
  case "$how" in
    drawn) strokes "$(awk -v p="$percent" 'BEGIN { print p / 100 }')" "$work/case.png" ;;
    *) convert "$work/1x.png" "-$how" "$percent%" "$work/case.png" ;;
  esac
  got=$(score "$work/case.png")
  crisp=$(awk -v got="$got" -v floor="$floor" 'BEGIN { print (got >= floor) ? "crisp" : "stretched" }')
  [ "$crisp" = "$what" ] || fail "sharpness: $how at $percent % scores $got (1x: $base, the floor $floor): $crisp, not $what"
done <<'EOF'
crisp     drawn  125
crisp     drawn  150
crisp     drawn  200
stretched resize 125
stretched resize 150
stretched resize 200
stretched sample 125
stretched sample 150
stretched sample 200
EOF

# -------------------------------------------------------------------- compare
# The reference: 100 x 100, a light gradient, nearly opaque (alpha 250: it
# counts, and over black it shows up to 5 levels darker), its left quarter
# half transparent. (ImageMagick blends over black rounding down; the
# checker rounds, so they may differ by 1.)
convert -size 100x100 gradient:'#a0c0e0-#ffffff' \
  \( -size 100x100 xc:'gray(250)' -fill 'gray(50%)' -draw 'rectangle 0,0 24,99' \) \
  -alpha off -compose CopyOpacity -composite -depth 8 "$work/reference.png"
convert "$work/reference.png" -background black -alpha remove -depth 8 "$work/shown.png"
# change FILE X,Y: the shown reference with a 20 x 20 square of black at X,Y.
change() {
  local x=${2%,*} y=${2#*,}
  convert "$work/shown.png" -fill black -draw "rectangle $x,$y $((x + 19)),$((y + 19))" "$1"
}
change "$work/masked.png" 60,10
change "$work/translucent.png" 2,40
change "$work/changed.png" 40,60
convert "$work/shown.png" -crop 99x100+0+0 +repage "$work/smaller.png"
#  shot              result  said                    masks
while read -r shot result said masks; do
  code=0
  # shellcheck disable=SC2086 # the masks are words of their own
  "${check[@]}" compare "$work/$shot.png" "$work/reference.png" $masks --max-mean 1 --max-p99 4 \
    >"$work/out" 2>&1 || code=$?
  [ "$code" = "$result" ] || fail "compare $shot: exit code $code, not $result: $(tr '\n' ' ' <"$work/out")"
  grep -q -- "$said" "$work/out" || fail "compare $shot: '$said' not said: $(tr '\n' ' ' <"$work/out")"
done <<'EOF'
shown        0 p99.[01].pixels.7500
masked       0 p99.[01].pixels.6600                 --mask 55,5,30,30
translucent  0 p99.[01].pixels.7500
changed      1 99th-percentile                      --mask 55,5,30,30
changed      1 mean
smaller      1 the.screenshot.is.99x100
EOF

[ "$failures" = 0 ] || exit 1
echo "image-check: crisp and stretched strokes told apart; differences counted where they should be"
