#!/usr/bin/env bash
# sealdesk end to end under Wine on the build's virtual display, driven by sealdesk_driver:
# start-up, tabs, About, single instance, a clean exit with every library handle released, and the
# library's own text when it cannot start. Screenshots of the main window go to the output folder.
#   run_end_to_end.sh WINE_RUN PREFIX BIN_DIR OUT_DIR
set -euo pipefail
wine_run=$1 prefix=$2 bin=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
windows_out="Z:${out//\//\\}"

fail() { echo "FAIL: $*" >&2; exit 1; }
drive() { timeout 60 "$wine_run" --prefix "$prefix" "$bin/sealdesk_driver.exe" "$@" | tr -d '\r'; }
screenshot() {
  local display
  display=$(cat "$prefix/.sealsuite/display")
  DISPLAY=:$display timeout 30 import -window root "$out/$1.png" || fail "screenshot $1"
}
# Starts sealdesk in the background of this shell; its process id lands in started.
start_sealdesk() {
  timeout 120 "$wine_run" --prefix "$prefix" "$bin/sealdesk.exe" > "$out/$1.log" 2>&1 &
  started=$!
}

export SEALCORE_STORE="$windows_out\\store"
export SEALCORE_TRACE="$windows_out\\trace.txt"

# --- a normal run
start_sealdesk first
first=$started
drive wait sealdesk 60000 || fail "no main window"
sleep 1
screenshot main_window
state=$(drive state sealdesk)
[[ $state == "tabs=2 selected=0 templates=visible watermark=hidden create=enabled" ]] || fail "start state: $state"

# A second start ends by itself and shows no second window.
timeout 60 "$wine_run" --prefix "$prefix" "$bin/sealdesk.exe" > "$out/second.log" 2>&1 || fail "second instance did not end cleanly"
[[ $(drive count sealdesk) == 1 ]] || fail "a second main window appeared"

drive select-tab sealdesk 1 || fail "tab switch"
state=$(drive state sealdesk)
[[ $state == "tabs=2 selected=1 templates=hidden watermark=visible create=enabled" ]] || fail "tab 1 state: $state"
screenshot watermark_tab
about=$(drive about sealdesk) || fail "About box"
[[ $about == "about=shown main=disabled" ]] || fail "About: $about"
drive close sealdesk || fail "close"
wait "$first" || fail "sealdesk ended with an error"
grep -q "^unload live=0" "$out/trace.txt" || fail "library handles or strings left behind: $(grep '^live\|^unload' "$out/trace.txt")"

# --- the library cannot start: its own text, Create disabled, the program still runs and ends
export SEALCORE_FAULT="QRMS_Initialize=0x80050207"
export SEALCORE_TRACE="$windows_out\\trace_fault.txt"
start_sealdesk failed
failed=$started
message=$(drive message sealdesk 60000) || fail "no message box for the failed start"
[[ $message == "The local rights store cannot be read or created." ]] || fail "message: $message"
state=$(drive state sealdesk)
[[ $state == *"create=disabled" ]] || fail "after a failed start: $state"
screenshot failed_start
drive close sealdesk || fail "close after failure"
wait "$failed" || fail "sealdesk ended with an error after a failed start"
echo "sealdesk end to end: passed"
