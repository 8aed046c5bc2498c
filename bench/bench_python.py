"""A steady clock drawn onto a 1080p BGR frame per call: the Python package
against cv2.putText and PIL's ImageDraw.text (with and without libraqm's
layout), all in one run; the package and cv2.putText LINE_8 also onto a BGRA
frame. Prints the median time per call of each case, the ratios between
them, and the package's against the aims (a new text every call at most
0.9x cv2.putText LINE_8, a 30 fps clock at most 0.1x LINE_AA).

    DAZURIVEDI_LIBRARY=build/bench/dazurivedi.so.1 PYTHONPATH=python \\
        /usr/bin/python3 bench/bench_python.py [--rounds N]
"""
import argparse
import datetime
import statistics
import threading
import time

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont, features

import dazurivedi

FONT = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"
START = datetime.datetime(2026, 12, 22, 15, 43, 8)
TEXTS = [(START + datetime.timedelta(seconds=s)).strftime("%Y-%m-%d %H:%M:%S")
         for s in range(100000)]
POSITION = (40, 40)


def package_case(change_every, channels=3):
    """The clock as an Overlay blended onto the frame; the text changes every
    change_every calls (1: every call is a new text)."""
    clock = dazurivedi.Overlay(TEXTS[0], size=48, background=0x80000000)
    frame = np.full((1080, 1920, channels), (40, 90, 160, 255)[:channels], np.uint8)

    def call(n):
        clock.text = TEXTS[n // change_every % len(TEXTS)]
        dazurivedi.blend(frame, clock, *POSITION)
    return call, clock


def render_only_case():
    clock = dazurivedi.Overlay(TEXTS[0], size=48, background=0x80000000)

    def call(n):
        clock.text = TEXTS[n % len(TEXTS)]
        clock.render()
    return call


def blend_only_case():
    pixels = dazurivedi.Overlay(TEXTS[0], size=48, background=0x80000000).render()
    frame = np.full((1080, 1920, 3), (40, 90, 160), np.uint8)
    return lambda n: dazurivedi.blend(frame, pixels, *POSITION)


def cv2_scale(width):
    """The Hershey scale whose clock is as wide as the package's."""
    base = cv2.getTextSize(TEXTS[0], cv2.FONT_HERSHEY_SIMPLEX, 1.0, 2)[0][0]
    return width / base


def cv2_case(scale, line_type, outline, channels=3):
    frame = np.full((1080, 1920, channels), (40, 90, 160, 255)[:channels], np.uint8)
    origin = (POSITION[0], POSITION[1] + 33)
    black, white = (0, 0, 0, 255)[:channels], (255,) * channels

    def call(n):
        text = TEXTS[n % len(TEXTS)]
        if outline:
            cv2.putText(frame, text, origin, cv2.FONT_HERSHEY_SIMPLEX, scale, black, 5, line_type)
        cv2.putText(frame, text, origin, cv2.FONT_HERSHEY_SIMPLEX, scale, white, 2, line_type)
    return call


def pil_case(layout):
    image = Image.new("RGB", (1920, 1080), (160, 90, 40))
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT, 33, layout_engine=layout)  # the package's 0.7 x 48 pixels

    def call(n):
        draw.text(POSITION, TEXTS[n % len(TEXTS)], font=font, fill=(255, 255, 255),
                  stroke_width=2, stroke_fill=(0, 0, 0))
    return call


def noop_call_case():
    """One foreign call that returns at once: a layout of an unchanged shape."""
    overlay = dazurivedi.Overlay("12:30")
    update, shape = dazurivedi._binding.lib.scrivel_shape_update, overlay._shape
    # The closure holds the overlay: collected, it would destroy the shape.
    return lambda n, keep=overlay: update(shape)


def renders_per_second(threads, text, size, count):
    """Renders per second of `threads` threads, each with its own Overlay
    drawing count frames (a new clock text each frame when text is None)."""
    def work():
        overlay = dazurivedi.Overlay(text or TEXTS[0], size=size, background=0x80000000)
        out = np.empty(overlay.shape, np.uint8) if text else None
        start.wait()
        for n in range(count):
            if text is None:
                overlay.text = TEXTS[n % len(TEXTS)]
            overlay.render(out=out)

    start = threading.Barrier(threads + 1)
    workers = [threading.Thread(target=work) for _ in range(threads)]
    for worker in workers:
        worker.start()
    start.wait()
    t = time.perf_counter()
    for worker in workers:
        worker.join()
    return threads * count / (time.perf_counter() - t)


def threads_report(rounds):
    big = "\n".join(["Kamera 3 · الكاميرا ٣ · 2026-12-22 15:43:08"] * 12)
    print("threads, one Overlay each (renders per second, all threads; median of rounds):")
    for name, text, size, count in (("clock, new text each frame", None, 48, 4000),
                                    ("12 lines at size 96, 1440 x 1710", big, 96, 60)):
        rates = {n: statistics.median(renders_per_second(n, text, size, count)
                                      for _ in range(rounds)) for n in (1, 4)}
        print(f"  {name:35s} 1 thread {rates[1]:8.0f}   4 threads {rates[4]:8.0f}"
              f"   ({rates[4] / rates[1]:.2f}x)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.4, help="per case and round")
    parser.add_argument("--threads", action=argparse.BooleanOptionalAction, default=True,
                        help="also time one to four threads")
    args = parser.parse_args()
    if not features.check("raqm"):
        raise SystemExit("PIL has no raqm layout here (Debian's python3-pil links libraqm0)")

    package, clock = package_case(1)
    width = clock.shape[1]
    scale = cv2_scale(width)
    cases = {
        "package: text change + blend": package,
        "package: 30 fps clock (text change every 30th call)": package_case(30)[0],
        "package: text change + render (no blend)": render_only_case(),
        "package: blend of an unchanged Overlay": package_case(len(TEXTS) * 10**6)[0],
        "package: blend of a rendered array": blend_only_case(),
        "package: text change + blend, BGRA frame": package_case(1, 4)[0],
        "cv2.putText LINE_AA": cv2_case(scale, cv2.LINE_AA, False),
        "cv2.putText LINE_8": cv2_case(scale, cv2.LINE_8, False),
        "cv2.putText LINE_8, BGRA frame": cv2_case(scale, cv2.LINE_8, False, 4),
        "cv2.putText LINE_AA, outline (two calls)": cv2_case(scale, cv2.LINE_AA, True),
        "PIL ImageDraw.text, raqm layout": pil_case(ImageFont.Layout.RAQM),
        "PIL ImageDraw.text, basic layout": pil_case(ImageFont.Layout.BASIC),
        "one no-op foreign call (ctypes)": noop_call_case(),
    }
    # Calls per case and round, from a first timing, so that each takes about --seconds.
    counts = {}
    for name, call in cases.items():
        t = time.perf_counter()
        for n in range(20):
            call(n)
        counts[name] = max(20, int(args.seconds / max((time.perf_counter() - t) / 20, 1e-9)))
    times = {name: [] for name in cases}
    frame_no = 0
    for _ in range(args.rounds):
        for name, call in cases.items():
            count = counts[name]
            t = time.perf_counter()
            for n in range(frame_no, frame_no + count):
                call(n)
            times[name].append((time.perf_counter() - t) / count)
            frame_no += count
    median = {name: statistics.median(v) for name, v in times.items()}

    print(f"== Python package: a steady clock onto a 1080p frame, BGR unless marked ({args.rounds}"
          f" rounds, median per call)")
    print(f"clock {clock.shape[1]} x {clock.shape[0]} pixels; cv2 scale {scale:.3f} for the same width")
    for name, value in median.items():
        print(f"  {name:55s} {value * 1e6:9.1f} us")
    own = median["package: text change + blend"]
    print("ratios (text change every call):")
    for name in ("PIL ImageDraw.text, raqm layout", "PIL ImageDraw.text, basic layout",
                 "cv2.putText LINE_AA", "cv2.putText LINE_8",
                 "cv2.putText LINE_AA, outline (two calls)"):
        per_round = [p / o for p, o in zip(times[name], times["package: text change + blend"])]
        print(f"  {name} / package: {median[name] / own:6.2f}x"
              f"  (rounds {min(per_round):.2f}x to {max(per_round):.2f}x)")
    cv2_bgra = "cv2.putText LINE_8, BGRA frame"
    own_bgra = "package: text change + blend, BGRA frame"
    per_round = [c / p for c, p in zip(times[cv2_bgra], times[own_bgra])]
    print("ratio (text change every call, BGRA frame):")
    print(f"  cv2.putText LINE_8 / package: {median[cv2_bgra] / median[own_bgra]:6.2f}x"
          f"  (rounds {min(per_round):.2f}x to {max(per_round):.2f}x)")
    steady = median["package: 30 fps clock (text change every 30th call)"]
    print("ratios (30 fps clock):")
    for name in ("PIL ImageDraw.text, raqm layout", "cv2.putText LINE_AA", "cv2.putText LINE_8"):
        print(f"  {name} / package: {median[name] / steady:6.2f}x")
    line_8 = [p / c for p, c in zip(times["package: text change + blend"], times["cv2.putText LINE_8"])]
    clock_aa = [p / c for p, c in zip(times["package: 30 fps clock (text change every 30th call)"],
                                      times["cv2.putText LINE_AA"])]
    print("aims (package / cv2.putText, medians; per round):")
    print(f"  text change every call / LINE_8: {own / median['cv2.putText LINE_8']:.3f}x"
          f"  ({min(line_8):.3f}x to {max(line_8):.3f}x; at most 0.9x)")
    print(f"  30 fps clock / LINE_AA: {steady / median['cv2.putText LINE_AA']:.3f}x"
          f"  ({min(clock_aa):.3f}x to {max(clock_aa):.3f}x; at most 0.1x)")
    if args.threads:
        threads_report(3)


if __name__ == "__main__":
    main()
