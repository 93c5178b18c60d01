#!/usr/bin/env bash
# Protects a folder of sample PDF files with docseal under Wine, has qpdf check every protected
# file, decrypts the folder and compares each file with its original byte for byte.
#   check_protected_pdfs.sh WINE_RUNNER WINE_PREFIX DOCSEAL_EXE SAMPLES_FOLDER
set -euo pipefail
runner=$1 prefix=$2 docseal=$3 samples=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs/sub" "$work/store"
cp "$samples/plain1.pdf" "$work/docs/a.pdf"
cp "$samples/plain2.pdf" "$work/docs/b.pdf"
cp "$samples/plain3.pdf" "$work/docs/sub/c.pdf"
cp -r "$work/docs" "$work/originals"

export SEALCORE_STORE="Z:${work//\//\\}\\store" SEALCORE_USER=owner@corp.example
docs="Z:${work//\//\\}\\docs"

"$runner" --prefix "$prefix" "$docseal" /encrypt "$docs" /template Confidential /silent
for file in a.pdf b.pdf sub/c.pdf; do
  if cmp -s "$work/docs/$file" "$work/originals/$file"; then
    echo "FAIL: $file was not protected"; exit 1
  fi
  qpdf --check "$work/docs/$file" >/dev/null || { echo "FAIL: qpdf rejects protected $file"; exit 1; }
done
"$runner" --prefix "$prefix" "$docseal" /decrypt "$docs" /silent
for file in a.pdf b.pdf sub/c.pdf; do
  cmp "$work/docs/$file" "$work/originals/$file" || { echo "FAIL: $file differs after decryption"; exit 1; }
done
echo "protected files pass qpdf --check and decrypt to their originals"
