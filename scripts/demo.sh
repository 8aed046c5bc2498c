#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, the preview
# tool and the GStreamer plugin, renders a set of sample overlays into
# out/samples/, a few frames of a videotestsrc pipeline through
# scriveloverlay into out/gst/ (with a shadow, line alignment and
# auto-resize at two frame sizes), subtitles and clocks through the
# drop-ins for textoverlay, clockoverlay and timeoverlay next to the same
# pipelines through GStreamer's own elements, and one frame drawn through
# the Python package into out/python/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/plain -j"$(nproc)" --target dazurivedi scrivel-preview gstscrivel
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

# The two spacings beside Pango: a clock and an Arabic line in runs spacing
# (-S runs), in font spacing (the default), and as pango-view draws them with
# the same fonts at the same pixel size (Noto Sans 70px for size 100), one
# above the other in spacing.png.
spacing_words=("15:43:08" "كِتَابٌ جَدِيدٌ")
for i in 0 1; do
  "$preview" -o "$out/spacing-runs-$i.png" -S runs -s 100 -b 0xFF203050 "${spacing_words[$i]}" > /dev/null
  "$preview" -o "$out/spacing-font-$i.png" -S font -s 100 -b 0xFF203050 "${spacing_words[$i]}" > /dev/null
  pango-view -q --font="Noto Sans, Noto Sans Arabic 70px" --margin=4 --background="#203050" --foreground=white \
    --text="${spacing_words[$i]}" --output="$out/spacing-pango-$i.png"
done
/usr/bin/python3 - "$out" <<'PY'
import sys

from PIL import Image, ImageDraw

out = sys.argv[1]
rows = []
for i in (0, 1):
    for kind, label in (("runs", "runs spacing"), ("font", "font spacing"), ("pango", "Pango")):
        rows.append((label, Image.open(f"{out}/spacing-{kind}-{i}.png").convert("RGBA")))
width = 150 + max(image.width for _, image in rows)
height = sum(image.height + 8 for _, image in rows)
sheet = Image.new("RGBA", (width, height), (235, 235, 235, 255))
draw = ImageDraw.Draw(sheet)
y = 0
for label, image in rows:
    draw.text((8, y + image.height // 2 - 6), label, fill=(0, 0, 0, 255))
    sheet.alpha_composite(image, (150, y))
    y += image.height + 8
sheet.save(f"{out}/spacing.png")
PY
rm -f "$out"/spacing-{runs,font,pango}-?.png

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

# The same settings at 480 and at 1080 rows: auto-resize keeps the text the
# same share of the frame; the camera name casts a shadow, and a three-line
# caption in a right-aligned box stands each line by its direction (the
# Arabic and Hebrew lines to the right, the Latin one to the left).
for size in 854x480 1920x1080; do
  GST_PLUGIN_PATH=$(pwd)/build/plain/gst timeout 120 gst-launch-1.0 -q \
    videotestsrc num-buffers=1 pattern=smpte ! \
    video/x-raw,format=I420,width=${size%x*},height=${size#*x},framerate=25/1 ! \
    scriveloverlay auto-resize=true time-mode=running-time time-format="%T.%L" background-color=0x80000000 ! \
    scriveloverlay auto-resize=true text="Kamera 3 · الكاميرا ٣" font-size=72 halignment=center valignment=center \
      draw-shadow=true shadow-color=0xC0000000 shadow-offset-x=5 shadow-offset-y=5 ! \
    scriveloverlay auto-resize=true text='Gate 2\\nمدخل الشمال\\nכניסה צפונית' line-alignment=start \
      halignment=right valignment=bottom background-color=0xC0202040 ! \
    videoconvert ! pngenc ! filesink location="$gst_out/features-${size#*x}p.png"
done

# Subtitles through subparse and the drop-in, with a clock and a running
# time, at 720p; then the same pipeline with only the names changed back to
# GStreamer's own elements, to compare: frame 1 shows a subtitle in two
# scripts, frame 2 one that is broken into lines at the frame's width (its
# italics drawn upright), frame 3 entities and bold.
srt="$gst_out/subtitles.srt"
cat > "$srt" <<'SRT'
1
00:00:00,500 --> 00:00:01,500
Kamera 3 · الكاميرا ٣

2
00:00:01,500 --> 00:00:02,500
A subtitle long enough that it is broken into lines at the frame's width, <i>with italics</i>

3
00:00:02,500 --> 00:00:03,500
Tom &amp; Jerry: <b>bold</b> and plain
SRT
for names in "scriveltextoverlay scrivelclockoverlay scriveltimeoverlay" "textoverlay clockoverlay timeoverlay"; do
  set -- $names
  GST_PLUGIN_PATH=$(pwd)/build/plain/gst timeout 120 gst-launch-1.0 -q \
    filesrc location="$srt" ! subparse ! subtitles.text_sink \
    videotestsrc num-buffers=4 pattern=smpte ! video/x-raw,format=I420,width=1280,height=720,framerate=1/1 ! \
    "$2" time-format="%Y-%m-%d %H:%M:%S" shaded-background=true ! \
    "$3" time-mode=running-time halignment=right text="Laufzeit" ! \
    "$1" name=subtitles font-desc="Sans 20" ! \
    videoconvert ! pngenc ! multifilesink location="$gst_out/subtitles-$1-%d.png"
done
echo "Pipeline frames written to $(pwd)/$gst_out"

# One 720p frame through the Python package (Debian's python3, OpenCV): a
# clock, a two-script camera name, and below it what cv2.putText makes of
# the same name.
py_out=out/python
rm -rf "$py_out"
mkdir -p "$py_out"
DAZURIVEDI_LIBRARY=$(pwd)/build/plain/dazurivedi.so.1 PYTHONPATH=$(pwd)/python PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 - "$py_out/frame.png" <<'PY'
import sys

import cv2
import numpy as np

import dazurivedi

frame = np.empty((720, 1280, 3), np.uint8)
frame[:] = np.linspace(30, 160, 1280, dtype=np.uint8)[None, :, None] * np.array([1, 0.7, 0.4])
name = "Kamera 3 · الكاميرا ٣"
dazurivedi.blend(frame, dazurivedi.Overlay("2026-12-22 15:43:08", background=0x80000000), 20, 20)
camera = dazurivedi.Overlay(name, size=56, background=0xC0202040)
dazurivedi.blend(frame, camera, 20, 300)
cv2.putText(frame, name + "   (cv2.putText)", (20, 300 + camera.height + 60),
            cv2.FONT_HERSHEY_SIMPLEX, 1.4, (255, 255, 255), 2, cv2.LINE_AA)
if not cv2.imwrite(sys.argv[1], frame):
    raise SystemExit(f"cannot write {sys.argv[1]}")
PY
echo "Python package frame written to $(pwd)/$py_out/frame.png"
