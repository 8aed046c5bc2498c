#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and the preview
# tool, and renders a set of sample overlays into out/samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/plain -j"$(nproc)" --target scrivel-preview
preview=./build/plain/tools/scrivel-preview
out=out/samples
rm -rf "$out"
mkdir -p "$out"

clock="2026-12-22 15:43:08"
scripts=$'Camera 3 · Entrance · Jaguar\nمرحبا بالعالم · שלום עולם\nनमस्ते दुनिया · สวัสดีชาวโลก\nԲարև աշխարհ · ሰላም ዓለም · សួស្តីពិភពលោក · ආයුබෝවන් ලෝකය\n你好，世界 12:30'
serif=/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf

"$preview" -o "$out/clock.png" -s 48 -b 0x80000000 "$clock"
"$preview" -o "$out/scripts.png" -s 40 -b 0xC0202040 "$scripts"
"$preview" -o "$out/scripts-rotated-30.png" -s 40 -r 30 -b 0xC0202040 "$scripts"
"$preview" -o "$out/clock-serif.png" -s 48 -b 0x80000000 -F 12="$serif" "$clock"
"$preview" -o "$out/clock-rotated-minus-90.png" -s 48 -r -90 -b 0x80000000 "$clock"
"$preview" -o "$out/clock-index8.png" -f index8 -s 48 -c 6 -l 1 -b 12 "$clock"
"$preview" -o "$out/scripts-index4.png" -f index4 -s 40 -c 2 -l 5 -b 15 "$scripts"
"$preview" -o "$out/scripts-index4-rotated-minus-30.png" -f index4 -s 40 -r -30 -c 6 -l 1 -b 12 "$scripts"

echo "Sample overlays written to $(pwd)/$out"
