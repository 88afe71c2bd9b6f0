#!/usr/bin/env bash
# Renders the UI images of the uninstaller from the SVG sources in
# src/resources/artwork and writes OUTDIR/artwork.rc listing them for windres.
#
#   make-artwork.sh OUTDIR             render every image into OUTDIR
#   make-artwork.sh --list             print the resource ids, one a line
#   make-artwork.sh --scale DPI OUTDIR render the images shown at high DPI at
#                                      the size they take at DPI (96 = 100 %),
#                                      as OUTDIR/<id>.png, for the tests
#   make-artwork.sh --scale-list       print the ids --scale renders
#
# Each image is a strip of equal frames side by side. A source SVG draws one
# frame; it is filled in once per frame and the copies are placed next to
# each other in one SVG document (OUTDIR/svg/<id>.svg), which a single
# rsvg-convert call renders. In a source, {{name}} is replaced by
#   - a parameter of the frame (the frame lists below), else
#   - a parameter of the image (the image table below), else
#   - w, h (frame size), f (frame index), n (frame count), else
#   - a colour of palette.txt.
# The innermost {{...}} is replaced first, so {{accent_{{state}}_from}} names a
# palette colour through a frame parameter. Ids inside a source that is drawn
# more than once must carry {{f}} so that every frame keeps its own.
#
# The renderer's files go to OUTDIR/rendered; OUTDIR/<id>.png is the same
# image recompressed by zopflipng, which the build checks decodes to the very
# same pixels, alpha and the colour under transparent pixels included. The
# recompressed files are kept in a cache outside the build tree (the
# dependency cache's artwork/ folder), keyed by the rendered file, the
# zopflipng binary and its options, so the other preset and the next build
# reuse them instead of spending two minutes of CPU on them again.
#
# RSVG_CONVERT names the renderer (default /usr/bin/rsvg-convert), CONVERT
# ImageMagick's convert (default /usr/bin/convert), which turns an opaque
# image into RGBA and decodes the images for the check, ZOPFLIPNG the
# recompressor (default /usr/bin/zopflipng), ARTWORK_CACHE the cache folder
# (default $VORUD_CACHE/artwork, VORUD_CACHE defaulting to ~/.cache/vorud).
set -euo pipefail
trap 'echo "make-artwork: stopped by a failed command at line $LINENO" >&2' ERR

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(cd "$here/../../src/resources/artwork" && pwd)
palette=$src/palette.txt
rsvg=${RSVG_CONVERT:-/usr/bin/rsvg-convert}
convert=${CONVERT:-/usr/bin/convert}
zopflipng=${ZOPFLIPNG:-/usr/bin/zopflipng}
cache=${ARTWORK_CACHE:-${VORUD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorud}/artwork}

# zopflipng keeps an image's colour type only when it is told to keep its
# bKGD chunk (the renderer writes one into every image); otherwise it would
# turn an opaque image into RGB and a grey one into grey-alpha, and the
# program wants RGBA throughout. Everything else it does is lossless: no
# --lossy_transparent (the colour under alpha 0 stays), no --lossy_8bit. Its
# default iterations (15 for small images, 5 for large ones) leave about 2 KB
# of the 1.26 MB that 15 for every image saves, in 60 % of the time.
zopfli_options=(--keepchunks=bKGD)

die() {
  echo "make-artwork: $*" >&2
  exit 1
}

# Decimal arithmetic for the geometry passed to the sources.
calc() {
  awk "BEGIN { printf \"%.6g\", $1 }"
}

# ---------------------------------------------------------------------------
# Frame lists: each prints one line of parameters per frame.

one() {
  echo ""
}

# Secondary buttons: normal, hover, pressed.
three_states() {
  printf '%s\n' "state=normal" "state=hover" "state=pressed"
}

# The main button: a pill with a pixel free below it, into which it sinks
# when pressed; hover shines.
pill_states() {
  local w=$1 h=$2
  local pw=$((w - 2)) ph=$((h - 3)) geometry
  geometry="pw=$pw ph=$ph r=$(calc "$ph/2") iw=$((pw - 1)) ih=$((ph - 1)) ir=$(calc "($ph - 1)/2")"
  echo "state=normal top=1 $geometry gloss=0.30 shine=0.12 rim=0.40"
  echo "state=hover top=1 $geometry gloss=0.36 shine=0.26 rim=0.60"
  echo "state=pressed top=2 $geometry gloss=0.06 shine=0 rim=0.12"
}

# Title bar buttons: the glyph is brightest under the mouse.
title_states() {
  printf '%s\n' "state=normal glyph=0.78" "state=hover glyph=1" "state=pressed glyph=0.85"
}

# Check boxes and choice cards: unchecked normal, hover, pressed, disabled,
# then checked in the same order.
eight_states() {
  local s
  for s in normal hover pressed disabled; do
    echo "state=$s on=0 off=1 tick=1"
  done
  for s in normal hover pressed; do
    echo "state=$s on=1 off=0 tick=1"
  done
  echo "state=disabled on=1 off=0 tick=0.55"
}

# 50 frames of a full turn: 7.2 degrees a frame.
turn50() {
  local i
  for ((i = 0; i < 50; i++)); do
    echo "angle=$((i * 72 / 10)).$((i * 72 % 10))"
  done
}

# ---------------------------------------------------------------------------
# Geometry helpers for the sources that fit any size.

pill_size() { # frame_w frame_h
  echo "pw=$(($1 - 2)) ph=$(($2 - 2)) r=$(calc "($2 - 2)/2")"
}

box_size() { # side
  local s=$1
  echo "bw=$((s - 3)) rx=$(calc "$s*0.22") bo=$((s - 2)) ro=$(calc "$s*0.22 + 0.5") k=$(calc "$s/16")"
}

card_size() { # w h
  echo "cw=$(($1 - 2)) ch=$(($2 - 2)) iw=$(($1 - 3)) ih=$(($2 - 3))" \
    "ew=$(($1 - 4)) eh=$(($2 - 4)) bx=$(($1 - 18)) by=17"
}

track_size() { # w h
  local m=$(($1 < $2 ? $1 : $2))
  echo "r=$(calc "$m/2") iw=$(($1 - 1)) ih=$(($2 - 1))"
}

mark_size() { # w h
  local m=$(($1 < $2 ? $1 : $2))
  echo "tx=$(calc "($1 - $m*0.8)/2") ty=$(calc "($2 - $m*0.8)/2") k=$(calc "$m*0.8/24")"
}

panel_size() { # w h angle glow bx by
  local w=$1 h=$2
  local m=$((w < h ? w : h))
  echo "angle=$3 glow=$4 gx=$(calc "$w*$5") gy=$(calc "$h*$6") gr=$(calc "$m*0.32")" \
    "sx=$(calc "$w/100") sy=$(calc "$h/100") blur=$(calc "$m*0.16")" \
    "iw=$((w - 1)) ih=$((h - 1))"
}

# ---------------------------------------------------------------------------
# The images: id, source, frame width, frame height, frame list, parameters.
# The image is (frames x frame width) by frame height pixels.

images() {
  # Shown by the wizard.
  img 305 window 450 491 one
  img 237 button 158 45 pill_states
  img 301 title-close 21 18 title_states
  img 302 title-minimise 21 18 title_states
  img 262 checkbox 16 16 eight_states "$(box_size 16)"
  img 263 spinner 154 154 turn50
  img 247 track 309 6 one "$(track_size 309 6)"
  img 261 picture-before 108 108 one
  img 264 picture-farewell 108 108 one
  img 244 message 381 183 one
  img 241 button-soft 119 33 three_states "$(pill_size 119 33)"

  # Kept at their sizes for the other screens of the toolkit.
  img 238 button-soft 21 18 three_states "$(pill_size 21 18)"
  img 239 checkbox 18 18 eight_states "$(box_size 18)"
  img 240 checkbox 14 14 eight_states "$(box_size 14)"
  img 242 button 96 32 pill_states
  img 245 checkbox 20 20 eight_states "$(box_size 20)"
  img 246 track 10 30 one "$(track_size 10 30)"
  img 248 track 489 10 one "$(track_size 489 10)"
  img 252 mark 60 60 one "$(mark_size 60 60)"
  img 254 panel 542 384 one "$(panel_size 542 384 0 aurora_violet 0.2 0.3)"
  img 255 button-soft 96 32 three_states "$(pill_size 96 32)"
  img 257 panel 542 384 one "$(panel_size 542 384 90 aurora_teal 0.75 0.25)"
  img 258 panel 542 280 one "$(panel_size 542 280 45 aurora_magenta 0.3 0.2)"
  img 259 panel 542 468 one "$(panel_size 542 468 135 aurora_cyan 0.8 0.35)"
  img 260 panel 542 384 one "$(panel_size 542 384 60 ember 0.5 0.55)"
  img 300 panel 542 302 one "$(panel_size 542 302 20 aurora_teal 0.25 0.6)"
  img 304 button-soft 158 45 three_states "$(pill_size 158 45)"
  img 306 panel 542 384 one "$(panel_size 542 384 160 aurora_magenta 0.85 0.7)"
  img 307 button-soft 96 32 three_states "$(pill_size 96 32)"
  img 308 card 216 106 eight_states "$(card_size 216 106)"
  img 309 card 200 108 eight_states "$(card_size 200 108)"
  img 310 card 200 108 eight_states "$(card_size 200 108)"
  img 311 card 216 106 eight_states "$(card_size 216 106)"
  img 312 mark 79 84 one "$(mark_size 79 84)"
  img 313 panel 404 264 one "$(panel_size 404 264 30 aurora_cyan 0.3 0.3)"
  img 314 panel 543 416 one "$(panel_size 543 416 75 aurora_violet 0.6 0.3)"
  img 315 panel 479 223 one "$(panel_size 479 223 10 aurora_magenta 0.7 0.4)"
  img 316 button-soft 23 23 three_states "$(pill_size 23 23)"
  img 319 panel 540 341 one "$(panel_size 540 341 120 aurora_teal 0.4 0.4)"
  img 320 mark 96 96 one "$(mark_size 96 96)"
  img 321 mark 85 80 one "$(mark_size 85 80)"
  img 322 panel 542 468 one "$(panel_size 542 468 180 ember 0.15 0.75)"
  img 323 button 96 32 pill_states
}

# The images the wizard and the message box show have a second resource,
# id + 1000, drawn from the same composed SVG at twice the width and height.
# On a display set above 100 % the program scales it down to the size it
# needs; at 100 % it keeps the image above.
twice=(305 237 301 302 262 261 264 247 244 241)
# The spinner's is its first frame alone (angle 0), which the program turns
# itself: fifty frames at twice the size would add 1.6 MB to the executable.
twice_first_frame=(263)

declare -A twice_of
for id in "${twice[@]}"; do twice_of[$id]=all; done
for id in "${twice_first_frame[@]}"; do twice_of[$id]=first; done

# ---------------------------------------------------------------------------
# Fills in a source for every frame and prints the strip SVG. Each frame is
# drawn in its own FRAME_W x FRAME_H coordinates; given OUT_W and OUT_H, it
# is stretched to that size in the strip.
#   compose SOURCE FRAME_W FRAME_H FRAME_COUNT IMAGE_PARAMS [OUT_W OUT_H] < frame lines
compose() {
  local frames
  frames=$(cat)
  awk -v fw="$2" -v fh="$3" -v nframes="$4" -v common="$5" -v ofw="${6:-$2}" -v ofh="${7:-$3}" \
    -v frames="$frames" -v source="$1" '
    function fail(msg) { print "make-artwork: " msg > "/dev/stderr"; failed = 1; exit 1 }
    function setparams(arr, text,    n, i, kv, p) {
      n = split(text, kv, /[ \t\n]+/)
      for (i = 1; i <= n; i++) {
        if (kv[i] == "") continue
        p = index(kv[i], "=")
        if (p < 2) fail(source ": bad parameter \"" kv[i] "\"")
        arr[substr(kv[i], 1, p - 1)] = substr(kv[i], p + 1)
      }
    }
    function fill(line, f,    guard, name, value) {
      for (guard = 0; match(line, /\{\{[a-z0-9_]+\}\}/); guard++) {
        if (guard > 200) fail(source ": placeholders do not settle")
        name = substr(line, RSTART + 2, RLENGTH - 4)
        if (name in frame) value = frame[name]
        else if (name in image) value = image[name]
        else if (name == "f") value = f
        else if (name == "w") value = fw
        else if (name == "h") value = fh
        else if (name == "n") value = nframes
        else if (name in colour) value = colour[name]
        else fail(source ".svg: nothing is called \"" name "\"")
        line = substr(line, 1, RSTART - 1) value substr(line, RSTART + RLENGTH)
      }
      if (line ~ /\{\{|\}\}/) fail(source ".svg: malformed placeholder in: " line)
      return line
    }
    BEGIN {
      h = "[0-9a-fA-F]"
      hex6 = "#" h h h h h h
      setparams(image, common)
    }
    # palette.txt
    FNR == NR {
      line = $0
      sub(/^[ \t]+/, "", line); sub(/[ \t\r]+$/, "", line)
      if (line == "" || line ~ /^#/) next
      if (line !~ "^[a-z][a-z0-9_]*[ \t]*=[ \t]*" hex6 "(" h h ")?$")
        fail("palette.txt:" FNR ": expected \"name = #rrggbb\" or \"name = #rrggbbaa\": " $0)
      p = index(line, "=")
      name = substr(line, 1, p - 1); sub(/[ \t]+$/, "", name)
      value = substr(line, p + 1); sub(/^[ \t]+/, "", value)
      if (name in colour) fail("palette.txt:" FNR ": \"" name "\" is given twice")
      colour[name] = tolower(value)
      next
    }
    # the source: the lines inside its root <svg ...> element
    /^<svg[ >]/ && !inside && !done { inside = 1; next }
    /^<\/svg>/ { if (inside) { inside = 0; done = 1 }; next }
    inside { body[++nbody] = $0 }
    END {
      if (failed) exit 1
      if (!done) fail(source ".svg: no <svg ...> line and </svg> line around the drawing")
      split(frames, framelines, "\n")
      printf "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
      printf " width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", ofw * nframes, ofh, ofw * nframes, ofh
      # A frame whose size changes fills its new size, however its sides
      # were rounded.
      fit = (ofw == fw && ofh == fh) ? "" : " preserveAspectRatio=\"none\""
      for (f = 0; f < nframes; f++) {
        delete frame
        setparams(frame, framelines[f + 1])
        printf "<svg x=\"%d\" y=\"0\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\"%s overflow=\"hidden\">\n", f * ofw, ofw, ofh, fw, fh, fit
        for (i = 1; i <= nbody; i++) print fill(body[i], f)
        print "</svg>"
      }
      print "</svg>"
    }
  ' "$palette" "$src/$1.svg"
}

# Width, height, bit depth and colour type from a PNG's IHDR.
png_header() {
  local sig
  sig=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [[ $sig == 89504e470d0a1a0a ]] || die "$1 is not a PNG"
  od -An -tu1 -j16 -N10 "$1" |
    awk '{ printf "%d %d %d %d\n", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8, $9, $10 }'
}

# ---------------------------------------------------------------------------

usage="usage: make-artwork.sh OUTDIR | --list | --scale DPI OUTDIR | --scale-list"
scale=
case ${1:-} in
  --list)
    [[ $# -eq 1 ]] || die "$usage"
    img() {
      echo "$1"
      [[ -z ${twice_of[$1]:-} ]] || echo $(($1 + 1000))
    }
    images
    exit 0
    ;;
  --scale-list)
    [[ $# -eq 1 ]] || die "$usage"
    img() { [[ -z ${twice_of[$1]:-} ]] || echo "$1"; }
    images
    exit 0
    ;;
  --scale)
    [[ $# -eq 3 ]] || die "$usage"
    [[ $2 =~ ^[1-9][0-9]*$ ]] || die "--scale: DPI must be a whole number (96 is 100 %), not \"$2\""
    scale=$2
    shift 2
    ;;
  *) [[ $# -eq 1 && $1 != -* ]] || die "$usage" ;;
esac

[[ -x $rsvg ]] || die "no renderer at $rsvg (set RSVG_CONVERT)"
[[ -x $convert ]] || die "no ImageMagick convert at $convert (set CONVERT)"
[[ -n $scale || -x $zopflipng ]] || die "no zopflipng at $zopflipng (set ZOPFLIPNG)"
[[ -f $palette ]] || die "no palette at $palette"

if [[ -n $scale ]]; then
  mkdir -p "$1/svg"
  out=$(cd "$1" && pwd)
  # The renderer's files are the result: no recompression, no artwork.rc.
  rendered=$out
else
  mkdir -p "$1/svg" "$1/rendered" "$cache"
  out=$(cd "$1" && pwd)
  rendered=$out/rendered
  rm -f "$out/artwork.rc" "$out/artwork.rc.new"
fi

ids=()
# The composed SVG an image is rendered from, when it is another image's.
declare -A width height seen svg_of

# A length of the 100 % image at $scale DPI, rounded as Windows' MulDiv
# rounds: half up.
scaled() {
  echo $((($1 * scale + 48) / 96))
}

# Composes an image's SVG into OUTDIR/svg/ID.svg and adds it to the images
# to render.
#   add ID SOURCE FRAME_W FRAME_H FRAME_LINES IMAGE_PARAMS [OUT_W OUT_H]
add() {
  local id=$1 source=$2 fw=$3 fh=$4 lines=$5 params=$6 ow=${7:-$3} oh=${8:-$4}
  [[ -z ${seen[$id]:-} ]] || die "resource $id is listed twice"
  seen[$id]=1
  local n
  n=$(printf '%s\n' "$lines" | wc -l)
  printf '%s\n' "$lines" | compose "$source" "$fw" "$fh" "$n" "$params" "$ow" "$oh" >"$out/svg/$id.svg" ||
    die "image $id: composing $source.svg failed"
  local dup
  dup=$({ grep -o ' id="[^"]*"' "$out/svg/$id.svg" || true; } | sort | uniq -d | head -n 3 | tr '\n' ' ')
  [[ -z $dup ]] || die "image $id: $source.svg repeats ids across frames (add {{f}}): $dup"
  ids+=("$id")
  width[$id]=$((ow * n))
  height[$id]=$oh
}

# Composes each image's SVG now; the renderer runs below, a few at a time.
img() {
  local id=$1 source=$2 fw=$3 fh=$4 list=$5 params=${6:-}
  [[ -f $src/$source.svg ]] || die "image $id: no source $source.svg"
  local lines
  lines=$("$list" "$fw" "$fh")
  if [[ -n $scale ]]; then
    # Every frame, the spinner's fifty included, at the size it is shown.
    [[ -z ${twice_of[$id]:-} ]] ||
      add "$id" "$source" "$fw" "$fh" "$lines" "$params" "$(scaled "$fw")" "$(scaled "$fh")"
    return 0
  fi
  add "$id" "$source" "$fw" "$fh" "$lines" "$params"
  local big=$((id + 1000))
  case ${twice_of[$id]:-} in
    all)
      [[ -z ${seen[$big]:-} ]] || die "resource $big is listed twice"
      seen[$big]=1
      ids+=("$big")
      svg_of[$big]=$id
      width[$big]=$((width[$id] * 2))
      height[$big]=$((fh * 2))
      ;;
    first)
      add "$big" "$source" "$fw" "$fh" "$(head -n 1 <<<"$lines")" "$params" $((fw * 2)) $((fh * 2))
      ;;
  esac
}
images

# Runs FUNCTION ID for every id, as many at once as there are cores; fails
# when any of them failed, after the others have ended.
each() {
  local f=$1 running=0 failed=0 id
  shift
  for id in "$@"; do
    if ((running >= jobs_max)); then
      wait -n || failed=1
      running=$((running - 1))
    fi
    ((failed)) && break
    "$f" "$id" &
    running=$((running + 1))
  done
  while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
  done
  ((!failed))
}
jobs_max=$(nproc 2>/dev/null || echo 2)

# The renderer leaves out the alpha channel of a fully opaque image; the
# program wants RGBA throughout, so such a file is rewritten as 32-bit,
# keeping the renderer's bKGD chunk as every other image has it.
render() {
  local png=$rendered/$1.png header
  "$rsvg" -f png -w "${width[$1]}" -h "${height[$1]}" -o "$png" "$out/svg/${svg_of[$1]:-$1}.svg" ||
    die "image $1: rsvg-convert failed"
  header=$(png_header "$png")
  if [[ ${header##* } == 2 ]]; then
    "$convert" "$png" -strip -define png:include-chunk=bKGD "PNG32:$png" ||
      die "image $1: convert to RGBA failed"
  fi
}
each render "${ids[@]}" || exit 1

# Stops unless OUTDIR/ID.png has the image's size and is 8-bit RGBA.
check() {
  local w h depth type
  read -r w h depth type <<<"$(png_header "$out/$1.png")"
  [[ $w == "${width[$1]}" && $h == "${height[$1]}" ]] ||
    die "image $1 is ${w}x$h, not ${width[$1]}x${height[$1]}"
  [[ $depth == 8 && $type == 6 ]] || die "image $1 is not 8-bit RGBA (depth $depth, colour type $type)"
}

if [[ -n $scale ]]; then
  for id in "${ids[@]}"; do check "$id"; done
  exit 0
fi

# The decoded pixels of a PNG, 8-bit RGBA with the colour of transparent
# pixels as stored, hashed.
pixels() {
  "$convert" "$1" -depth 8 rgba:- | sha256sum | cut -c1-64
}

# Whether a recompressed image decodes to the renderer's pixels.
same_pixels() { # ID FILE
  local want got
  want=$(pixels "$out/rendered/$1.png") || die "image $1: decoding the rendered file failed"
  got=$(pixels "$2") || die "image $1: decoding $2 failed"
  [[ $want == "$got" ]]
}

# The cache entry of an image: its rendered file, the recompressor (the
# binary itself, so another version or build is another key) and the options.
tool=$(sha256sum <"$(readlink -f "$zopflipng")" | cut -c1-64)
declare -A key
todo=()
for id in "${ids[@]}"; do
  key[$id]=$({
    sha256sum <"$out/rendered/$id.png" | cut -c1-64
    echo "$tool ${zopfli_options[*]}"
  } | sha256sum | cut -c1-64)
  [[ -f $cache/${key[$id]}.png ]] || todo+=("$id")
done

# Recompresses an image into the cache, through a file of its own that only
# a checked result leaves under its final name.
recompress() {
  local id=$1 entry=$cache/${key[$1]}.png tmp
  tmp=$entry.$BASHPID.tmp
  rm -f "$tmp" "$tmp.log"
  "$zopflipng" -y "${zopfli_options[@]}" "$out/rendered/$id.png" "$tmp" >"$tmp.log" 2>&1 ||
    die "image $id: zopflipng failed: $(tail -n 3 "$tmp.log")"
  [[ -s $tmp ]] || die "image $id: zopflipng wrote nothing"
  same_pixels "$id" "$tmp" || die "image $id: zopflipng changed its pixels"
  rm -f "$tmp.log"
  mv -f "$tmp" "$entry"
}

# Copies an image from the cache into OUTDIR; an entry that was there
# already is checked again, which costs two decodes.
place() {
  local id=$1 entry=$cache/${key[$1]}.png
  cp "$entry" "$out/$id.png.new"
  if [[ -z ${fresh[$id]:-} ]]; then
    same_pixels "$id" "$out/$id.png.new" ||
      die "image $id: the cached $entry decodes to other pixels than the rendered image; delete it"
    touch "$entry"
  fi
  mv -f "$out/$id.png.new" "$out/$id.png"
}

declare -A fresh
if ((${#todo[@]} > 0)); then
  # Both presets may build at once: one recompresses, the other waits for
  # the cache and finds everything there.
  exec 9>"$cache/.lock"
  if ! flock -n 9; then
    echo "make-artwork: waiting for another build recompressing the images" >&2
    flock 9
  fi
  # Under the lock, what is left of a stopped run is nobody's.
  rm -f "$cache"/*.tmp "$cache"/*.tmp.log
  # Images drawn alike share an entry, made once.
  left=()
  declare -A making
  for id in "${todo[@]}"; do
    if [[ -f $cache/${key[$id]}.png || -n ${making[${key[$id]}]:-} ]]; then continue; fi
    making[${key[$id]}]=1
    left+=("$id")
  done
  if ((${#left[@]} > 0)); then
    echo "make-artwork: recompressing ${#left[@]} of ${#ids[@]} images with zopflipng" >&2
    # The largest first, so that no long one starts last.
    mapfile -t left < <(for id in "${left[@]}"; do
      echo "$(stat -c %s "$out/rendered/$id.png") $id"
    done | sort -rn | cut -d' ' -f2)
    each recompress "${left[@]}" || exit 1
    for id in "${ids[@]}"; do
      if [[ -n ${making[${key[$id]}]:-} ]]; then fresh[$id]=1; fi
    done
  fi
  exec 9>&-
fi
each place "${ids[@]}" || exit 1
# Entries no build has used for two months go.
find "$cache" -maxdepth 1 -name '*.png' -mtime +60 -delete

for id in "${ids[@]}"; do
  check "$id"
  printf '%s PNG "%s"\n' "$id" "$out/$id.png" >>"$out/artwork.rc.new"
done
mv "$out/artwork.rc.new" "$out/artwork.rc"
