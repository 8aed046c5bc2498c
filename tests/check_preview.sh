#!/usr/bin/env bash
# The preview tool as a user runs it: every library message on standard
# error, exit status 1 for a library error (also one only reported in a
# message), the element's escapes, and the line alignment and spacing
# options.
#   check_preview.sh PREVIEW
set -euo pipefail
preview=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# A size FreeType refuses: the reason is told, not only "Internal failure".
set +e
"$preview" -o "$tmp/huge.png" -s 100000 x 2> "$tmp/huge.err" > /dev/null
status=$?
set -e
[ "$status" -eq 1 ] || fail "-s 100000 exited with $status"
grep -q '^dazurivedi: Unable to set char size' "$tmp/huge.err" || fail "no reason for -s 100000: $(cat "$tmp/huge.err")"
grep -q '^scrivel-preview: Internal failure' "$tmp/huge.err" || fail "no result text for -s 100000"

# A character no font has: drawn as a box, told, and not an error.
"$preview" -o "$tmp/kawi.png" $'\xF0\x91\xBC\x80' 2> "$tmp/kawi.err" > /dev/null || fail "a character without a font failed"
grep -q 'No font has the character U+11F00' "$tmp/kawi.err" || fail "the missing character was not told"

# Escapes as the element's text has them: \n a line break, \\ a backslash.
"$preview" -o "$tmp/escaped.png" -e 'a\\b\nc' > /dev/null
"$preview" -o "$tmp/plain.png" $'a\\b\nc' > /dev/null
cmp -s "$tmp/escaped.png" "$tmp/plain.png" || fail "-e does not give what the unescaped text gives"
"$preview" -o "$tmp/literal.png" 'a\\b\nc' > /dev/null
! cmp -s "$tmp/literal.png" "$tmp/plain.png" || fail "without -e the escapes were resolved"

# Alignment: right differs from left for lines of unequal width; a bad
# value is a usage error.
"$preview" -o "$tmp/left.png" -a left $'Camera 12\nA' > /dev/null
"$preview" -o "$tmp/right.png" -a right $'Camera 12\nA' > /dev/null
! cmp -s "$tmp/left.png" "$tmp/right.png" || fail "-a right draws as -a left"
set +e
"$preview" -o "$tmp/bad.png" -a middle x > /dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "-a middle exited with $status"
# Spacing: font by default, runs on asking (a clock is wider there); a bad
# value is a usage error.
"$preview" -o "$tmp/font.png" 12:30:45 > "$tmp/font.out"
"$preview" -o "$tmp/runs.png" -S runs 12:30:45 > "$tmp/runs.out"
"$preview" -o "$tmp/font2.png" -S font 12:30:45 > /dev/null
cmp -s "$tmp/font.png" "$tmp/font2.png" || fail "the default is not -S font"
font_width=$(sed -E 's/.*: ([0-9]+) x.*/\1/' "$tmp/font.out")
runs_width=$(sed -E 's/.*: ([0-9]+) x.*/\1/' "$tmp/runs.out")
[ "$font_width" -lt "$runs_width" ] || fail "a clock in font spacing is $font_width wide, in runs spacing $runs_width"
set +e
"$preview" -o "$tmp/bad.png" -S tight x > /dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "-S tight exited with $status"
echo "preview checks passed"
