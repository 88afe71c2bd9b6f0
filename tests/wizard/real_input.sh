#!/usr/bin/env bash
# Real X input (xdotool) against the program's message box and against the
# real Uninstall.exe, started as the second stage on an installed product:
#
#   message boxes  the buttons, Enter, Esc and Alt+F4 of each style, and a
#                  press on a button released off it (nothing) or dragged
#                  off and back (its click)
#   the keyboard   Tab, Shift+Tab, Space and Enter on each box's buttons; the
#                  whole uninstall by keys alone; Esc on the confirmation page;
#                  keys held down (the X server's auto-repeat on): Enter held
#                  from before the window appears past the options wait starts
#                  nothing until released and pressed again, Enter held
#                  through the run leaves the completion page, Space held on
#                  "保留壁纸数据" for a second toggles it once, and held on
#                  "立即卸载" starts the run only at its release
#   the wizard     "立即卸载" pressed and released off it (on the check box,
#                  on the desktop): the page stays;
#                  "立即卸载" with "保留壁纸数据" left set and cleared, through
#                  the progress and completion pages to "卸载完成"; the
#                  product is gone and the application data kept as chosen;
#                  Alt+F4 during the progress page hides the window at once
#                  and the run still completes
#
# Screenshots of the three pages: BUILD/screenshots/wizard-*.png.
#
#   real_input.sh BUILD
set -euo pipefail

build=$(cd "${1:?usage: real_input.sh BUILD}" && pwd)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
harness="$root/tools/wine/harness.sh"
# shellcheck source=../../tools/wizard-input.sh
. "$root/tools/wizard-input.sh"
# shellcheck source=uninstaller_run.sh
. "$root/tests/wizard/uninstaller_run.sh"
# Whatever a failed case left running goes with the script.
cleanup() {
  end_uninstaller
  rm -f "$out" "$out.check"
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for a line of the output matching $1.
await() {
  local pattern=$1 tenths=${2:-100}
  for _ in $(seq 1 "$tenths"); do
    lines | grep -a -- "$pattern" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# ---------------------------------------------------------------- message boxes
# Client places of the box's controls.
right_x=$((225 + 59)); left_x=$((38 + 59)); button_y=$((126 + 16))
text_x=150; text_y=60

# drag_release X Y TO_X TO_Y [VIA_X VIA_Y]: a press at X,Y, a drag (through
# VIA, when given) to TO, and the release there.
drag_release() {
  xdotool mousemove "$1" "$2"; sleep 0.3
  xdotool mousedown 1; sleep 0.2
  if [ $# -ge 6 ]; then
    xdotool mousemove "$5" "$6"; sleep 0.3
  fi
  xdotool mousemove $(($3 + 9)) $(($4 + 7)); sleep 0.1
  xdotool mousemove "$3" "$4"; sleep 0.3
  xdotool mouseup 1; sleep 0.2
}

# box STYLE: starts the probe and reads the box's top-left corner.
box() {
  : >"$out"
  bash "$harness" run "$build" "$build/testbin/message_box_probe.exe" "$1" >"$out" 2>&1 &
  probe=$!
  await '^ready ' 150 || fail "the box of style $1 did not show"
  read -r _ bx by _ _ < <(lines | grep -a -m1 '^ready ')
  # Keyboard focus goes with a click on the text, which does nothing else.
  click_at $((bx + text_x)) $((by + text_y))
  sleep 0.3
}
# expect RESULT WHAT: the box ended with the result.
expect() {
  await "^result $1\$" 50 || fail "$2: expected the result $1"
  wait "$probe" || true
}
# nothing WHAT: the box is still open a second later.
nothing() {
  sleep 1
  lines | grep -a '^result ' >/dev/null && fail "$1: the box ended"
  return 0
}

box 4; click_at $((bx + right_x)) $((by + button_y)); expect 6 "style 4, 是"
box 4; click_at $((bx + left_x)) $((by + button_y)); expect 7 "style 4, 否"
box 4; xdotool key Return; nothing "style 4, Enter"; xdotool key Escape; nothing "style 4, Esc"
xdotool key alt+F4; expect 8 "style 4, Alt+F4"
box 0; xdotool key Escape; nothing "style 0, Esc"; xdotool key Return; expect 1 "style 0, Enter"
box 1; xdotool key Return; expect 1 "style 1, Enter"
box 1; xdotool key Escape; expect 2 "style 1, Esc"
for style in 2 3; do
  box $style
  click_at $((bx + right_x)) $((by + button_y)); click_at $((bx + left_x)) $((by + button_y))
  xdotool key Return; nothing "style $style has no buttons"
  xdotool key alt+F4; expect 8 "style $style, Alt+F4"
done
box 0x40; xdotool key Return; expect 1 "style 0x40 as 0, Enter"
# Pressed on a button and released off it: no click, as with every button;
# brought back before the release: the click.
box 4
drag_release $((bx + left_x)) $((by + button_y)) $((bx + left_x + 80)) $((by + button_y - 60))
nothing "style 4, pressed on 否 and released outside it"
drag_release $((bx + right_x)) $((by + button_y)) $((bx + left_x)) $((by + button_y))
nothing "style 4, pressed on 是 and released on 否"
# (Off onto 否: a drag over the background is a drag of the window, which
# takes the mouse from the box and so ends the press.)
drag_release $((bx + right_x)) $((by + button_y)) $((bx + right_x)) $((by + button_y)) $((bx + left_x)) $((by + button_y))
expect 6 "style 4, pressed on 是, dragged onto 否 and back, released on 是"
# The keyboard: Tab to a button, then Space or Enter, gives its result.
box 4; xdotool key Tab space; expect 6 "style 4, Tab then Space (是)"
box 4; xdotool key Tab Tab Return; expect 7 "style 4, Tab Tab then Enter (否)"
box 4; xdotool key shift+Tab Return; expect 7 "style 4, Shift+Tab then Enter (否)"
box 0; xdotool key Tab space; expect 1 "style 0, Tab then Space (确定)"
box 1; xdotool key Tab Tab space; expect 1 "style 1, Tab Tab then Space (确定)"
box 1; xdotool key Tab Return; expect 2 "style 1, Tab then Enter (取消)"
box 1; xdotool key Tab Escape; expect 2 "style 1, a button focused, Esc still cancels"
echo "message boxes: buttons, keys and Alt+F4 behave"

# ------------------------------------------------------------------- the wizard
shot() { wizard_shot "$shots/wizard-$1.png"; }

for keep in kept removed; do
  start_uninstaller 1500
  if [ "$keep" = kept ]; then
    # "立即卸载" pressed and released off it, on the check box and on the
    # desktop beside the window: nothing starts and the box stays set (the
    # run below keeps the data).
    drag_release $((wx + 141 + 78)) $((wy + 333 + 22)) $((wx + 47 + 8)) $((wy + 433 + 8))
    drag_release $((wx + 141 + 78)) $((wy + 333 + 22)) $((wx - 40)) $((wy + 200))
    sleep 1
    log_has 'start uninstall thread' && fail "a press released off 立即卸载 started the uninstall"
    kill -0 "$uninstaller" 2>/dev/null || fail "the program ended after a press released off 立即卸载"
    shot confirmation
  fi
  # Clearing "保留壁纸数据" removes the application data.
  [ "$keep" = removed ] && wizard_click_keep_data
  wizard_click_uninstall
  expect_log 'Progress: 1[0-9]$' 300
  [ "$keep" = kept ] && shot progress
  expect_log 'uninstall end callback'
  sleep 0.5
  [ "$keep" = kept ] && shot completion
  wizard_click_done
  finish
  log_has 'CMainWnd::OnClose finish' || fail "the window did not close as the program closes"
  product check "$keep" >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "after the run with the data $keep"; }
  echo "the wizard: a whole uninstall, the application data $keep"
done

# The keyboard alone: the pointer rests on the window (without a window
# manager keys go where it is), no click. Tab four times reaches
# "保留壁纸数据" (close, minimise, "立即卸载", the box), Space clears it,
# Enter starts the uninstall (on a check box Enter is the page's main
# button); on the progress page Tab shows the cue on the close button; on
# the completion page (which starts with no focus) Shift+Tab reaches
# "卸载完成" and Enter presses it.
start_uninstaller 1500
xdotool mousemove $((wx + 60)) $((wy + 200)); sleep 0.3
xdotool key Tab Tab Tab Tab; sleep 0.3
shot keyboard-focus
xdotool key space; sleep 0.3
xdotool key Return
expect_log 'Progress: 1[0-9]$' 300
xdotool key Tab; sleep 0.3
shot keyboard-progress
expect_log 'uninstall end callback'
sleep 0.5
xdotool key shift+Tab; sleep 0.3
shot keyboard-completion
xdotool key Return
finish
product check removed >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "after the run by the keyboard"; }
echo "the wizard: a whole uninstall by the keyboard, the application data removed"

# Keys held down. Enter goes down in another program's window (the input
# probe, standing for the list of installed programs) and is held while the
# uninstaller starts; its window appears under the pointer (without a window
# manager keys go where the pointer is) and the key repeats into it.
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
product clean >/dev/null 2>&1 || true
launcher_out=$(mktemp)
bash "$harness" run "$build" "$build/testbin/layer_input_probe.exe" --seconds 60 >"$launcher_out" 2>&1 &
launcher=$!
for _ in $(seq 1 150); do grep -a -q '^ready ' "$launcher_out" && break; sleep 0.1; done
read -r _ lx ly _ _ < <(tr -d '\r' <"$launcher_out" | grep -a -m1 '^ready ')
# The probe's background, where the wizard (centred on the screen) appears too.
xdotool mousemove $((lx + 260)) $((ly + 180)); sleep 0.3
xdotool click 1; sleep 0.3
xdotool keydown Return
start_uninstaller 1500
# Past the options wait (its repeats queued meanwhile), the key repeating
# all along.
expect_log 'UninstallFeedbackConfig::GetFeedback' 100
sleep 2
log_has 'start uninstall thread' && { xdotool keyup Return; fail "Enter held from before the window started the uninstall"; }
xdotool keyup Return; sleep 0.3
grep -a -q '^key down 13 1' "$launcher_out" || fail "the key did not repeat: nothing was held"
kill "$launcher" 2>/dev/null || true
rm -f "$launcher_out"
shot held-enter
# Released and pressed again, Enter starts the run; held through it, the
# completion page stays until the key is released and pressed again.
xdotool keydown Return
expect_log 'start uninstall thread' 100
expect_log 'uninstall end callback'
sleep 2
kill -0 "$uninstaller" 2>/dev/null || { xdotool keyup Return; fail "Enter held through the run pressed 卸载完成"; }
xdotool keyup Return; sleep 0.3
xdotool key Return
finish
product check kept >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "after the run by a held Enter"; }
echo "the wizard: a held Enter acts once, only after it went down in the window"

# Space held on "保留壁纸数据" for a second: one toggle, so the data goes.
# Space held on "立即卸载": pressed while held, the run starts on the release.
start_uninstaller 0
xdotool mousemove $((wx + 60)) $((wy + 200)); sleep 0.3
xdotool key Tab Tab Tab Tab; sleep 0.3
xdotool keydown space; sleep 1; xdotool keyup space; sleep 0.3
xdotool key shift+Tab; sleep 0.3
xdotool keydown space; sleep 1
log_has 'start uninstall thread' && { xdotool keyup space; fail "Space started the uninstall before its release"; }
xdotool keyup space
expect_log 'uninstall end callback'
sleep 0.5
xdotool key shift+Tab; sleep 0.3
xdotool key Return
finish
product check removed >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "Space held on the box did not toggle it once"; }
echo "the wizard: Space held toggles the check box once and presses 立即卸载 on its release"

# Esc on the confirmation page is the close button: nothing is removed.
start_uninstaller 0
xdotool mousemove $((wx + 60)) $((wy + 200)); sleep 0.3
xdotool key Escape
finish
log_has 'start uninstall thread' && fail "Esc started the uninstall"
product check untouched >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "after Esc on the confirmation page"; }
echo "the wizard: Esc on the confirmation page ends it with nothing removed"

# Alt+F4 during the progress page: the window goes at once, the run goes on.
# The run must outlast the click and the key that follow its first reports:
# 20 000 files take some seconds to delete (3 000 went in under one).
start_uninstaller 20000
wizard_click_uninstall
expect_log 'Progress: 1[0-9]$' 300
# Under Wine without a window manager, keys reach the window after a click on
# its background (as on a message box's text); a drawn button's click does
# not give it the keyboard.
click_at $((wx + 60)) $((wy + 200))
sleep 0.3
xdotool key alt+F4
product hidden >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "Alt+F4 did not hide the window at once"; }
finish
log_has 'wait for it to finish' || fail "the program did not wait for the run"
product check kept >"$out.check" 2>&1 || { cat "$out.check" >&2; fail "after Alt+F4 during the run"; }
product clean >/dev/null 2>&1 || true
echo "the wizard: Alt+F4 during the run hides the window, and the run completes"
echo "screenshots: $shots/wizard-confirmation.png, wizard-progress.png, wizard-completion.png," \
  "wizard-keyboard-focus.png, wizard-keyboard-progress.png, wizard-keyboard-completion.png"
