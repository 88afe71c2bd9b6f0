#!/usr/bin/env python3
"""Measures of screenshots for the display-scale tests (host side; reads any
image ImageMagick reads).

  image-check.py compare SHOT REFERENCE [--mask X,Y,W,H]... [--max-mean M] [--max-p99 P]
      SHOT against REFERENCE (RGBA, the same size) over the pixels where the
      reference's alpha is at least 250, outside the masked rectangles. The
      screen shows a layered window's partial alpha blended over black, so
      the reference is blended over black too. Per pixel the difference is
      the largest of the three channels' absolute differences (0..255).
      Prints "compare mean M p99 P pixels N"; exits 1 when a given limit is
      exceeded, saying which.

  image-check.py sharpness IMAGE X,Y,W,H
      The edge sharpness of a rectangle of IMAGE (text on a button): the mean
      luminance gradient (central differences) over the rectangle's edge
      pixels, those strongest across their edge, as a share of the
      rectangle's contrast (its 1st to 99th luminance percentile): 1 for
      an upright edge of the full contrast in one step. A crisp rendering
      draws its edges over a pixel or so whatever the scale, so it scores
      about the same at every scale; a frame drawn at a smaller scale and
      stretched has its edges widened by the stretch and scores lower,
      whether the stretch smooths (a filtered resize) or repeats pixels
      (Wine's stretch of a DPI-unaware window, which repeats a smoothed
      edge's middle pixel).
      Prints "sharpness S edges N contrast C".
"""
import argparse
import math
import subprocess
import sys


def read_rgba(path, crop=None):
    """(width, height, bytes RGBA) of the image, or of the crop X,Y,W,H of it."""
    args = ["convert", path]
    if crop:
        x, y, w, h = crop
        args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    args += ["-alpha", "on", "-depth", "8", "pam:-"]
    data = subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout
    header, _, pixels = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:] if b" " in line)
    width, height, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    if depth != 4:
        raise SystemExit(f"image-check: {path}: {depth} channels read, 4 expected")
    if crop and (width, height) != (crop[2], crop[3]):
        raise SystemExit(f"image-check: {path}: the rectangle {crop} lies partly outside the image "
                         f"({width}x{height} of it)")
    return width, height, pixels


def rect(text):
    try:
        values = tuple(int(v) for v in text.split(","))
    except ValueError:
        values = ()
    if len(values) != 4 or values[2] <= 0 or values[3] <= 0:
        raise argparse.ArgumentTypeError(f"{text}: X,Y,W,H expected")
    return values


def percentile(sorted_values, fraction):
    if not sorted_values:
        return 0
    return sorted_values[min(len(sorted_values) - 1, int(fraction * len(sorted_values)))]


def compare(args):
    sw, sh, shot = read_rgba(args.shot)
    rw, rh, ref = read_rgba(args.reference)
    if (sw, sh) != (rw, rh):
        print(f"FAILED: the screenshot is {sw}x{sh}, the reference {rw}x{rh}")
        return 1
    masked = bytearray(rw * rh)
    for x, y, w, h in args.mask:
        for row in range(max(0, y), min(rh, y + h)):
            start, end = row * rw + max(0, x), row * rw + min(rw, x + w)
            if end > start:
                masked[start:end] = b"\1" * (end - start)
    diffs = []
    for i in range(rw * rh):
        o = 4 * i
        alpha = ref[o + 3]
        if alpha < 250 or masked[i]:
            continue
        diffs.append(max(abs(shot[o + c] - (ref[o + c] * alpha + 127) // 255) for c in range(3)))
    diffs.sort()
    mean = sum(diffs) / len(diffs) if diffs else 0.0
    p99 = percentile(diffs, 0.99)
    print(f"compare mean {mean:.2f} p99 {p99} pixels {len(diffs)}")
    failed = []
    if not diffs:
        failed.append("no opaque pixel of the reference is left to compare")
    if args.max_mean is not None and mean > args.max_mean:
        failed.append(f"the mean difference {mean:.2f} exceeds {args.max_mean}")
    if args.max_p99 is not None and p99 > args.max_p99:
        failed.append(f"the 99th-percentile difference {p99} exceeds {args.max_p99}")
    for reason in failed:
        print(f"FAILED: {reason}")
    return 1 if failed else 0


def sharpness(args):
    x, y, w, h = args.rect
    if w < 5 or h < 5:
        raise SystemExit(f"image-check: the rectangle {args.rect} is too small to measure")
    _, _, pixels = read_rgba(args.image, (x, y, w, h))
    luma = [[0.299 * pixels[o] + 0.587 * pixels[o + 1] + 0.114 * pixels[o + 2]
             for o in range(4 * row * w, 4 * (row + 1) * w, 4)] for row in range(h)]
    values = sorted(v for line in luma for v in line)
    contrast = percentile(values, 0.99) - percentile(values, 0.01)
    if contrast < 16:
        print(f"FAILED: nothing to measure: the rectangle's contrast is {contrast:.0f}")
        return 1
    # Central differences: (dx, dy, magnitude) inside a one-pixel border.
    gradient = [[(0.0, 0.0, 0.0)] * w for _ in range(h)]
    for row in range(1, h - 1):
        for col in range(1, w - 1):
            dx = (luma[row][col + 1] - luma[row][col - 1]) / 2
            dy = (luma[row + 1][col] - luma[row - 1][col]) / 2
            gradient[row][col] = (dx, dy, math.hypot(dx, dy))
    # Edge pixels: the strongest across their edge, that is along the
    # gradient (in one of four directions), and above the button's own
    # shading.
    strengths = []
    for row in range(2, h - 2):
        for col in range(2, w - 2):
            dx, dy, magnitude = gradient[row][col]
            if magnitude < EDGE_FLOOR * contrast:
                continue
            step_x, step_y = ACROSS[int((math.atan2(dy, dx) % math.pi) / (math.pi / 4) + 0.5) % 4]
            if (magnitude >= gradient[row + step_y][col + step_x][2]
                    and magnitude > gradient[row - step_y][col - step_x][2]):
                strengths.append(magnitude)
    if not strengths:
        print("FAILED: no edge in the rectangle")
        return 1
    # A one-step edge of the full contrast scores 1.
    score = 2 * sum(strengths) / len(strengths) / contrast
    print(f"sharpness {score:.3f} edges {len(strengths)} contrast {contrast:.0f}")
    return 0


# Neighbours across an edge whose gradient points at 0, 45, 90 and 135
# degrees (y down).
ACROSS = [(1, 0), (1, 1), (0, 1), (-1, 1)]
# Changes below this share of the contrast are shading, not edges.
EDGE_FLOOR = 0.1


def main():
    parser = argparse.ArgumentParser(prog="image-check.py")
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser("compare")
    c.add_argument("shot")
    c.add_argument("reference")
    c.add_argument("--mask", type=rect, action="append", default=[])
    c.add_argument("--max-mean", type=float)
    c.add_argument("--max-p99", type=int)
    s = commands.add_parser("sharpness")
    s.add_argument("image")
    s.add_argument("rect", type=rect)
    args = parser.parse_args()
    return compare(args) if args.command == "compare" else sharpness(args)


if __name__ == "__main__":
    sys.exit(main())
