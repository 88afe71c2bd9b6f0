# Sourced, not run: real X input and screenshots for the wizard's pages, as
# the demo and the real-input test drive them. Needs DISPLAY. The places are
# those of the main window's layout, from its top-left corner (wx, wy), at
# the display scale wizard_dpi (96 unless set): the window lays itself out at
# MulDiv(v, dpi, 96).
wizard_dpi=${wizard_dpi:-96}
wizard_px() { echo $((($1 * wizard_dpi + 48) / 96)); }

# A hand's click: move there in two steps, pause, click.
click_at() {
  xdotool mousemove $(($1 - 30)) $(($2 - 20))
  sleep 0.1
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool click 1
}

# wizard_click X Y: a click at the layout's place X,Y.
wizard_click() { click_at $((wx + $(wizard_px "$1"))) $((wy + $(wizard_px "$2"))); }
wizard_click_uninstall() { wizard_click $((141 + 78)) $((333 + 22)); }  # "立即卸载"
wizard_click_keep_data() { wizard_click $((47 + 8)) $((433 + 8)); }     # "保留壁纸数据"
wizard_click_done() { wizard_click $((151 + 78)) $((354 + 22)); }       # "卸载完成"

# wizard_shot FILE: the main window as it is on the screen.
wizard_shot() { import -window root -crop "$(wizard_px 450)x$(wizard_px 491)+$wx+$wy" +repage "$1"; }

# The program's log ($log, a Linux path), as UTF-8 lines.
log_text() { [ -f "$log" ] && iconv -f GBK -t UTF-8 "$log" 2>/dev/null | tr -d '\r'; }
# (grep reads the whole log: with -q it would stop early, and the SIGPIPE of
# iconv would fail the pipe under pipefail.)
log_has() { log_text | grep -a -- "$1" >/dev/null; }
# await_log PATTERN [TENTHS]: waits up to TENTHS tenths of a second (60 s
# unless told) for a line of the log matching PATTERN.
await_log() {
  local i
  for i in $(seq 1 "${2:-600}"); do
    log_has "$1" && return 0
    sleep 0.1
  done
  return 1
}
