#!/usr/bin/python3
# Writes what pydicom makes of the frames of image files, for the frame tests to
# compare with: for encapsulated pixel data NAME.compressed (every frame's
# fragments joined, each frame preceded by its length as 4 little-endian bytes);
# for native and RLE pixel data of 8, 16 or 32 bits NAME.decoded (every frame
# uncompressed, samples in host order, colour by pixel unless Planar
# Configuration is 1). A file holding VR UN elements, which the toolkit does not
# read, is also written as NAME.dcm with their dictionary VRs. Files pydicom
# cannot read as Part 10 files are passed over.
# Usage: pydicom_frames.py OUTDIR FILE...
import os
import struct
import sys
import warnings

import pydicom
from pydicom.encaps import generate_pixel_data_frame

warnings.simplefilter("ignore")
out = sys.argv[1]


def write_frames(path):
    name = os.path.splitext(os.path.basename(path))[0]
    ds = pydicom.dcmread(path)
    syntax = ds.file_meta.TransferSyntaxUID
    if "PixelData" not in ds:
        return
    # The elements as read, before pydicom resolves UN to the dictionary's VR on access.
    if any(raw.VR == "UN" for raw in ds._dict.values()):
        for _ in ds.iterall():
            pass
        ds.save_as(os.path.join(out, name + ".dcm"), write_like_original=True)
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    if syntax.is_encapsulated:
        with open(os.path.join(out, name + ".compressed"), "wb") as f:
            for frame in generate_pixel_data_frame(ds.PixelData, frames):
                f.write(struct.pack("<I", len(frame)) + frame)
    # Subsampled YBR_FULL_422 values are stored two samples a pixel, not as pydicom returns them.
    if ((syntax == "1.2.840.10008.1.2.5" or not syntax.is_compressed) and ds.BitsAllocated in (8, 16, 32)
            and ds.get("PhotometricInterpretation") != "YBR_FULL_422"):
        pixels = ds.pixel_array.reshape(frames, ds.Rows, ds.Columns, ds.get("SamplesPerPixel", 1))
        if ds.get("PlanarConfiguration", 0) == 1:
            pixels = pixels.transpose(0, 3, 1, 2)
        with open(os.path.join(out, name + ".decoded"), "wb") as f:
            f.write(pixels.astype(pixels.dtype.newbyteorder("=")).tobytes())


for path in sys.argv[2:]:
    try:
        write_frames(path)
    except Exception as e:
        print("%s: passed over (%s)" % (os.path.basename(path), e), file=sys.stderr)
