#!/usr/bin/python3
"""Checks an animated PNG with a decoder of its own (Pillow): every frame, as a
viewer composes it on the canvas, must be the expected picture, and must show
for the expected time.

Usage: apng_frames.py <animation> <expected> <width> <height> <durations>
  expected   the expected frames, R, G, B per pixel, one after another
  durations  the expected milliseconds of each frame, comma-separated
Exit status 0 when everything matches; otherwise what differs is printed.
"""
import sys

try:
    from PIL import Image
except ImportError:
    print("Pillow is missing: install python3-pil (scripts/install-deps)")
    sys.exit(2)


def main():
    path, expected_path = sys.argv[1], sys.argv[2]
    width, height = int(sys.argv[3]), int(sys.argv[4])
    durations = [int(d) for d in sys.argv[5].split(",")]
    expected = open(expected_path, "rb").read()
    frame_bytes = width * height * 3
    count = len(expected) // frame_bytes
    image = Image.open(path)
    if image.format != "PNG" or not getattr(image, "is_animated", False):
        print(f"{path}: not an animated PNG")
        return 1
    if image.size != (width, height):
        print(f"{path}: size {image.size}, expected {(width, height)}")
        return 1
    if image.n_frames != count:
        print(f"{path}: {image.n_frames} frames, expected {count}")
        return 1
    status = 0
    for i in range(count):
        image.seek(i)
        got = image.convert("RGB").tobytes()
        want = expected[i * frame_bytes:(i + 1) * frame_bytes]
        if got != want:
            at = next(k for k in range(frame_bytes) if got[k] != want[k]) // 3
            x, y = at % width, at // width
            print(f"frame {i}: first difference at ({x}, {y}): "
                  f"{tuple(got[at * 3:at * 3 + 3])}, expected {tuple(want[at * 3:at * 3 + 3])}")
            status = 1
        if image.info.get("duration") != durations[i]:
            print(f"frame {i}: shows {image.info.get('duration')} ms, expected {durations[i]}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
