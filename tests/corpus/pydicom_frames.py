#!/usr/bin/python3
# Writes what pydicom makes of the frames of encapsulated files, for the frame
# tests to compare with: NAME.compressed (every frame's fragments joined, each
# frame preceded by its length as 4 little-endian bytes) and, for RLE files,
# NAME.decoded (every frame uncompressed, samples in host order, colour by pixel
# unless Planar Configuration is 1). A file holding VR UN elements, which the
# toolkit does not read, is also written as NAME.dcm with their dictionary VRs.
# Usage: pydicom_frames.py OUTDIR FILE...
import os
import struct
import sys
import warnings

import pydicom
from pydicom.encaps import generate_pixel_data_frame

warnings.simplefilter("ignore")
out = sys.argv[1]
for path in sys.argv[2:]:
    name = os.path.splitext(os.path.basename(path))[0]
    ds = pydicom.dcmread(path)
    if "PixelData" not in ds or not ds.file_meta.TransferSyntaxUID.is_compressed:
        continue
    # The elements as read, before pydicom resolves UN to the dictionary's VR on access.
    if any(raw.VR == "UN" for raw in ds._dict.values()):
        for _ in ds.iterall():
            pass
        ds.save_as(os.path.join(out, name + ".dcm"), write_like_original=True)
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    with open(os.path.join(out, name + ".compressed"), "wb") as f:
        for frame in generate_pixel_data_frame(ds.PixelData, frames):
            f.write(struct.pack("<I", len(frame)) + frame)
    if ds.file_meta.TransferSyntaxUID == "1.2.840.10008.1.2.5":
        pixels = ds.pixel_array.reshape(frames, ds.Rows, ds.Columns, ds.get("SamplesPerPixel", 1))
        if ds.get("PlanarConfiguration", 0) == 1:
            pixels = pixels.transpose(0, 3, 1, 2)
        with open(os.path.join(out, name + ".decoded"), "wb") as f:
            f.write(pixels.astype(pixels.dtype.newbyteorder("=")).tobytes())
