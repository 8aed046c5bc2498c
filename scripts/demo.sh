#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, the preview
# tool and the GStreamer plugin, renders a set of sample overlays into
# out/samples/ and a few frames of a videotestsrc pipeline through
# scriveloverlay into out/gst/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/plain -j"$(nproc)" --target scrivel-preview gstscrivel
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

# Three 720p frames, one second of running time apart: a clock, a running
# time, a two-script camera name and a turned multi-line caption.
gst_out=out/gst
rm -rf "$gst_out"
mkdir -p "$gst_out"
GST_PLUGIN_PATH=$(pwd)/build/plain/gst timeout 120 gst-launch-1.0 -q \
  videotestsrc num-buffers=3 pattern=smpte ! video/x-raw,format=I420,width=1280,height=720,framerate=1/1 ! \
  scriveloverlay time-mode=wall-clock time-format="%Y-%m-%d %H:%M:%S" background-color=0x80000000 ! \
  scriveloverlay time-mode=running-time text="Laufzeit" halignment=right font-size=40 color=0xFFFFFF00 ! \
  scriveloverlay text="Kamera 3 · الكاميرا ٣" halignment=right valignment=bottom background-color=0xC0202040 ! \
  scriveloverlay text='שלום עולם · नमस्ते\\nПривет мир · สวัสดี\\n你好，世界' halignment=center valignment=center \
    rotation=-15 font-size=56 outline-color=0xFF800000 ! \
  videoconvert ! pngenc ! multifilesink location="$gst_out/frame-%d.png"
echo "Pipeline frames written to $(pwd)/$gst_out"
