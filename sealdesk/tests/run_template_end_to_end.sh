#!/usr/bin/env bash
# A custom template made through sealdesk's wizard under Wine, then used by docseal: the wizard is
# driven from outside by template_driver (pictures of each step go to the output folder), docseal
# protects a PDF with the template by name and /showencryption shows the template's user.
#   run_template_end_to_end.sh WINE_RUN PREFIX BIN_DIR OUT_DIR SAMPLE_PDF
set -euo pipefail
wine_run=$1 prefix=$2 bin=$3 out=$4 sample=$5
rm -rf "$out"
mkdir -p "$out/docs"
windows_out="Z:${out//\//\\}"
fail() { echo "FAIL: $*" >&2; exit 1; }
drive() { timeout 60 "$wine_run" --prefix "$prefix" "$bin/sealdesk_driver.exe" "$@" | tr -d '\r'; }

export SEALCORE_STORE="$windows_out\\store"
export SEALCORE_USER=owner@corp.example
name="Wizard Made $$"
user="reader$$@example.com"

timeout 180 "$wine_run" --prefix "$prefix" "$bin/sealdesk.exe" > "$out/sealdesk.log" 2>&1 &
started=$!
drive wait sealdesk 60000 || fail "no main window"
result=$(timeout 120 "$wine_run" --prefix "$prefix" "$bin/template_driver.exe" create "$name" "$user" "$windows_out" | tr -d '\r') \
  || fail "wizard: $result"
[[ $result == created ]] || fail "wizard: $result"
drive close sealdesk || fail "close"
wait "$started" || fail "sealdesk ended with an error"
for shot in "$out"/*.bmp; do convert "$shot" "${shot%.bmp}.png" && rm "$shot"; done

cp "$sample" "$out/docs/sample.pdf"
docs="$windows_out\\docs"
# Without /silent, so that a refusal leaves its reason in the output; docseal's own log and the
# library's trace are kept beside it.
SEALCORE_TRACE="$windows_out\\encrypt_trace.txt" "$wine_run" --prefix "$prefix" "$bin/docseal.exe" \
  /encrypt "$docs" /template "$name" /log "$windows_out\\docseal.log" > "$out/encrypt.log" 2>&1 \
  || fail "docseal /encrypt exited with $?: $(cat "$out/encrypt.log")"
cmp -s "$sample" "$out/docs/sample.pdf" && fail "the PDF was not protected"
"$wine_run" --prefix "$prefix" "$bin/docseal.exe" /showencryption "$docs\\sample.pdf" > "$out/show.log" 2>&1 \
  || fail "docseal /showencryption: $(cat "$out/show.log")"
tr -d '\r' < "$out/show.log" | grep -qi "$user" || fail "the template's user is not shown: $(cat "$out/show.log")"
echo "the wizard's template protects a PDF and its user is shown"
