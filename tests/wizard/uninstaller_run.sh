# shellcheck shell=bash
# Sourced by the wizard's script tests, after tools/wizard-input.sh: the real
# Uninstall.exe started as the second stage on the installed sample product.
# Needs build and harness. Sets shots (the screenshots' folder), DISPLAY (the
# session's) and out (a new file for the program's output, the caller's to
# remove); start_uninstaller sets uninstaller (its process), log (the Linux
# path of its log) and wx, wy (its window's top-left corner, as a
# DPI-unaware program is told it).
shots="$build/screenshots"
mkdir -p "$shots"
export DISPLAY
DISPLAY=$(bash "$harness" display "$build")
out=$(mktemp)
uninstaller=""

lines() { tr -d '\r' <"$out"; }
# fail WHAT: the end of the test, with what the program reported; the
# message starts with fail_context when set.
fail() {
  echo "FAILED${fail_context:+ $fail_context}: $*" >&2
  echo "--- what the program reported:" >&2
  lines >&2
  exit 1
}
product() { bash "$harness" run "$build" "$build/testbin/e2e_tests.exe" --vorud-child wizard_product "$@"; }
expect_log() { await_log "$@" || fail "the log never got '$1'"; }

# start_uninstaller BULK: installs the product and starts the second stage
# with its window; reads the window's top-left corner.
start_uninstaller() {
  product clean >/dev/null 2>&1 || true
  local installed program
  installed=$(product install "$1" | tr -d '\r') || fail "the product could not be installed"
  program=$(sed -n 's/^relocated //p' <<<"$installed")
  log=$(bash "$harness" windows-path "$build" "$(sed -n 's/^log //p' <<<"$installed")")
  : >"$out"
  bash "$harness" wine "$build" "$program" /READYUNINSTALL >"$out" 2>&1 &
  uninstaller=$!
  local shown
  shown=$(product window | tr -d '\r') || fail "the main window did not show"
  read -r _ wx wy _ _ <<<"$(grep -a '^window ' <<<"$shown")"
  sleep 0.5
}
# The exit code of the uninstaller, waited for at most 60 s.
finish() {
  for _ in $(seq 1 600); do
    kill -0 "$uninstaller" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$uninstaller" 2>/dev/null && fail "the uninstaller did not end"
  local code=0
  wait "$uninstaller" || code=$?
  [ "$code" -eq 0 ] || fail "the uninstaller ended with $code"
}
# Ends an uninstaller a failed case left running.
end_uninstaller() {
  if [ -n "${uninstaller:-}" ] && kill -0 "$uninstaller" 2>/dev/null; then
    bash "$harness" wine "$build" taskkill /f /im Uninstall.exe >/dev/null 2>&1 || true
  fi
}
