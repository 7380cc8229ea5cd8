#!/usr/bin/python3
"""Renders a DICOM frame or waveform independently of the library, for the
viewer's tests: numpy over pydicom's arrays, written as a binary PPM.

usage: reference_render.py FILE OUT.ppm [--frame N] [--window CENTER/WIDTH]

Monochrome 16-bit frames are windowed as the display does it, in single
precision: m = trunc(float(v) * slope + intercept), low = centre - trunc(width / 2),
level = clamp(trunc(float(m - low) * float(254 / width)), 0, 254). Without a
window the file's first Window Center/Width is used, else the frame's rescaled
minimum to maximum (width = max - min, centre = min + width // 2). 8-bit
monochrome is shown as stored; palette colour through the three lookup tables
(below the first mapped value the first entry, above the last the last entry;
16-bit entries reduced to their high byte when any exceeds 255); RGB as stored.

A waveform becomes the points its plot must pass through: black on white, at
x = LEFT + round(i (PLOT - 1) / (n - 1)) and y = top + PAD + round((max - v)
(BAND - 2 PAD - 1) / (max - min)) for sample i of value v in each channel's band.
"""
import math
import sys

import numpy as np
import pydicom

# the waveform plot's layout
WIDTH, LEFT, RIGHT, TOP, BAND, PAD, AXIS = 1000, 120, 20, 30, 140, 10, 40
PLOT = WIDTH - LEFT - RIGHT


def write_ppm(path, rgb):
    rows, columns, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (columns, rows))
        f.write(np.ascontiguousarray(rgb, dtype=np.uint8).tobytes())


def grey(levels):
    return np.repeat(levels.astype(np.uint8)[:, :, None], 3, axis=2)


def first(value):
    return float(value[0]) if isinstance(value, pydicom.multival.MultiValue) else float(value)


def windowed(ds, frame, window):
    slope = np.float32(float(ds.get("RescaleSlope", 1)))
    intercept = np.float32(float(ds.get("RescaleIntercept", 0)))
    m = np.trunc(frame.astype(np.float32) * slope + intercept).astype(np.int64)
    if window is not None:
        centre, width = window
    elif "WindowWidth" in ds:
        centre, width = int(first(ds.WindowCenter)), int(first(ds.WindowWidth))
    else:
        lo, hi = int(m.min()), int(m.max())
        width = max(1, hi - lo)
        centre = lo + width // 2
    low = centre - int(width / 2)
    factor = np.float32(254.0 / width)
    level = np.trunc((m - low).astype(np.float32) * factor)
    return grey(np.clip(level, 0, 254))


def palette_table(ds, colour):
    entries, first_value, _ = [int(v) for v in ds[0x0028, 0x1100 + colour].value]
    entries = entries or 65536
    raw = ds[0x0028, 0x1200 + colour].value
    table = np.frombuffer(raw, dtype="<u2" if ds.is_little_endian else ">u2").astype(np.int64)
    palette = np.empty(256, dtype=np.int64)
    for p in range(256):
        palette[p] = table[min(max(p - first_value, 0), entries - 1, len(table) - 1)]
    return palette >> 8 if (palette & 0xFF00).any() else palette


def image(ds, frame_number, window):
    pixels = ds.pixel_array
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    frame = pixels[frame_number - 1] if frames > 1 else pixels
    photometric = ds.PhotometricInterpretation
    if photometric == "RGB":
        return frame
    if photometric == "PALETTE COLOR":
        return np.stack([palette_table(ds, c)[frame] for c in (1, 2, 3)], axis=2)
    if ds.BitsAllocated == 8:
        return grey(frame)
    return windowed(ds, frame, window)


def waveform(ds):
    item = ds[0x003A, 0x0002].value[0]
    count = int(item[0x003A, 0x0005].value)
    samples = int(item[0x003A, 0x0010].value)
    kind = {"SS": "<i2", "US": "<u2", "SB": "i1", "UB": "u1"}[item[0x003A, 0x0103].value]
    stored = np.frombuffer(item[0x003A, 0x1000].value, dtype=kind).reshape(samples, count).astype(np.float64)
    out = np.full((TOP + count * BAND + AXIS, WIDTH, 3), 255, dtype=np.uint8)
    for c, channel in enumerate(item[0x003A, 0x0200].value):
        sensitivity = float(channel[0x003A, 0x0210].value)
        correction = float(channel[0x003A, 0x0212].value)
        baseline = float(channel[0x003A, 0x0213].value)
        v = stored[:, c] * (sensitivity * correction) + baseline
        lo, hi = v.min(), v.max()
        top = TOP + c * BAND
        for i, value in enumerate(v):
            x = LEFT + math.floor(i * (PLOT - 1) / (samples - 1) + 0.5)
            y = top + PAD + math.floor((hi - value) * (BAND - 2 * PAD - 1) / (hi - lo) + 0.5)
            out[y, x] = 0
    return out


def main():
    args = sys.argv[1:]
    path, target = args[0], args[1]
    frame, window = 1, None
    for i in range(2, len(args), 2):
        if args[i] == "--frame":
            frame = int(args[i + 1])
        elif args[i] == "--window":
            centre, width = args[i + 1].split("/")
            window = (int(float(centre)), int(float(width)))
    ds = pydicom.dcmread(path)
    write_ppm(target, waveform(ds) if (0x003A, 0x0002) in ds else image(ds, frame, window))


if __name__ == "__main__":
    main()
