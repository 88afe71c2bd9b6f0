#!/usr/bin/env bash
# Drives the input probe with real X input (xdotool): a tooltip on hover, one
# click per click and two per double click, a press on a button that does not
# drag the window, and presses on the background and on a picture that do; a
# key held down reaches the window as one key-down and then the auto-repeat's,
# each marked a repeat (bit 30), which is what the windows' keys rely on.
#
#   real_input.sh BUILD
set -euo pipefail

build=$(cd "${1:?usage: real_input.sh BUILD}" && pwd)
harness="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/wine/harness.sh"
export DISPLAY
DISPLAY=$(bash "$harness" display "$build")
log=$(mktemp)
trap 'rm -f "$log"' EXIT

bash "$harness" run "$build" "$build/testbin/layer_input_probe.exe" --seconds 90 >"$log" 2>&1 &
probe=$!

# The probe's lines, without the carriage returns of its console.
lines() { tr -d '\r' <"$log"; }
fail() {
  echo "FAILED: $*" >&2
  echo "--- what the probe reported:" >&2
  cat "$log" >&2
  kill "$probe" 2>/dev/null || true
  exit 1
}
# Waits up to 10 s for a line matching the pattern.
await() {
  for _ in $(seq 1 100); do
    lines | grep -a -q -- "$1" && return 0
    sleep 0.1
  done
  fail "no line matching '$1' ($2)"
}
clicks() { lines | grep -a -c '^command 1$' || true; }
moves() { lines | grep -a -c '^moved ' || true; }
# Moves the pointer in small steps with the button held, as a hand does.
drag() {
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  for i in 1 2 3 4 5; do
    xdotool mousemove $((x + dx * i / 5)) $((y + dy * i / 5))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.5
}

await '^ready ' "the window shows"
read -r _ left top _ _ < <(lines | grep -a -m1 '^ready ')

# Hovering the button shows its tooltip.
xdotool mousemove $((left + 60)) $((top + 40))
sleep 0.1
xdotool mousemove $((left + 90)) $((top + 42))
await '^tooltip 按钮提示$' "hovering the button shows its tooltip"

# One click, one command.
xdotool click 1
await '^command 1$' "a click on the button"
sleep 0.7
[ "$(clicks)" -eq 1 ] || fail "one click posted $(clicks) commands"

# A double click posts two more.
xdotool click --repeat 2 --delay 80 1
sleep 1
[ "$(clicks)" -eq 3 ] || fail "a double click should make 3 commands in all, not $(clicks)"

# A press on the button does not drag the window. (Moving onto the
# background counts as leaving the window's client area, so the release
# there reaches no control.) The button still clicks afterwards.
drag $((left + 90)) $((top + 42)) 40 30
[ "$(moves)" -eq 0 ] || fail "pressing on the button moved the window"
before=$(clicks)
xdotool mousemove $((left + 90)) $((top + 42)) click 1
sleep 0.7
[ "$(clicks)" -eq $((before + 1)) ] || fail "the button does not click after a press dragged off it"

# A press on the background drags the window with the mouse.
drag $((left + 250)) $((top + 180)) 40 25
await "^moved $((left + 40)) $((top + 25))\$" "dragging by the background"
left=$((left + 40))
top=$((top + 25))

# So does a press on the picture (drag-through).
drag $((left + 230)) $((top + 70)) -30 20
await "^moved $((left - 30)) $((top + 20))\$" "dragging by the picture"
left=$((left - 30))
top=$((top + 20))

# A key held down for a second: one key-down, then repeats marked as such.
xdotool mousemove $((left + 250)) $((top + 180)) click 1
sleep 0.3
xdotool keydown space; sleep 1; xdotool keyup space
await '^key up 32$' "the key's release"
[ "$(lines | grep -a -c '^key down 32 0$')" -eq 1 ] || fail "a held key went down more than once"
[ "$(lines | grep -a -c '^key down 32 1$')" -ge 1 ] || fail "a held key did not repeat as a repeat"

# The end button, where the window is now.
xdotool mousemove $((left + 90)) $((top + 172)) click 1
await '^command 9$' "the end button"
wait "$probe" || fail "the probe ended with an error"
echo "real input: tooltip, clicks, double click, dragging and a held key behave"
