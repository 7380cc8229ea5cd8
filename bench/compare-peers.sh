#!/usr/bin/env bash
# The peer comparison over a directory of synthetic CT slices, in one run with
# a warm page cache: the library's open + parse 5 attributes + close and the
# floor loop (bench_files), PixelMed's AttributeList.read up to the pixel data
# with a warm JIT, dcmtk's dcmdump -q -M over all files in one process, the
# system calls of one open (strace -c), and the display natives through the JVM
# against a numpy 65536-entry lookup table on the same frame in memory.
# Usage: bench/compare-peers.sh [COUNT]   (COUNT: files to make, default 2000)
# KAJ_BENCH_FILES=DIR uses (and keeps) the files in DIR, making them if it is empty.
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-2000}"
python=/usr/bin/python3
pixelmed=/usr/share/java/pixelmed.jar

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build=build/bench
work="$(mktemp -d "${TMPDIR:-/tmp}/compare-peers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
files="${KAJ_BENCH_FILES:-$work/files}"
if [ -z "$(ls -A "$files" 2>/dev/null)" ]; then
  bench/make-ct-files "$files" "$count"
fi
count="$(ls "$files" | wc -l)"
first="$(cd "$files" && set -- *.dcm && echo "$1")"
cat "$files"/*.dcm >/dev/null  # the page cache holds every file from here on

javac -d "$work/classes" -cp "$pixelmed:$build/java/javakaj.jar" bench/java/*.java

# bench_files runs before and after the peers' header reads, its benchmarks'
# repetitions interleaved at random, so that a machine that speeds up or slows
# down during the run moves ours, the floor loop and the peers alike.
files_run() {
  KAJ_BENCH_FILES="$files" "$build/bench/bench_files" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_out="$work/files-$1.json" \
    --benchmark_out_format=json >/dev/null 2>&1
}
# Seconds per call of a bench_files benchmark over the repetitions of both runs:
# their median, or (best) their least, the statistic the peers' figures take.
ours() {
  "$python" - "$1" "${2:-median}" "$work"/files-*.json <<'PY'
import json, statistics, sys
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
times = [b["real_time"] * unit[b["time_unit"]] for path in sys.argv[3:] for b in json.load(open(path))["benchmarks"]
         if b["name"] == sys.argv[1] and b.get("run_type") == "iteration"]
print(min(times) if sys.argv[2] == "best" else statistics.median(times))
PY
}

files_run before
pixelmed_read="$(java -cp "$pixelmed:$work/classes" PixelmedRead "$files")"

# dcmdump over every file in one process, best of three, per file.
dcmdump_read="$("$python" - "$files" <<'PY'
import glob, subprocess, sys, time
paths = sorted(glob.glob(sys.argv[1] + "/*.dcm"))
best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    subprocess.run(["dcmdump", "-q", "-M", *paths], stdout=subprocess.DEVNULL, check=True)
    best = min(best, time.perf_counter() - start)
print(best / len(paths))
PY
)"

files_run after
open_parse="$(ours BM_OpenParseClose)"
viewer_parse="$(ours BM_ViewerOpenParseClose)"
floor="$(ours BM_FloorLoop)"
open_parse_best="$(ours BM_OpenParseClose best)"
floor_best="$(ours BM_FloorLoop best)"

# A 65536-entry table applied to one stored frame in memory, best of many.
numpy_lut="$("$python" - "$files/$first" <<'PY'
import sys, timeit
import numpy as np
data = open(sys.argv[1], "rb").read()
frame = np.frombuffer(data[-2 * 512 * 512:], dtype="<u2").reshape(512, 512)
levels = np.clip((np.arange(65536, dtype=np.float32) - 1024 - (40 - 200)) * np.float32(254 / 400), 0, 254)
lut = (levels.astype(np.uint32) * 0x010101).astype(np.uint32)
print(min(timeit.repeat(lambda: lut[frame], number=100, repeat=20)) / 100)
PY
)"

read -r _ colour _ indexed _ expanded _ windowed _ windowedIndexed < <(java -Djava.library.path="$build" \
  -cp "$build/java/javakaj.jar:$work/classes" FrameBench "$files/$first")

syscalls="$(bench/syscalls-per-open "$build/libjavakaj.so" "$count" 0x6080 "$files"/*.dcm)"
viewer_syscalls="$(bench/syscalls-per-open "$build/libjavakaj.so" "$count" 0x6002,0x6080 "$files"/*.dcm)"

us() { "$python" -c "import sys; print('%.1f us' % (float(sys.argv[1]) * 1e6))" "$1"; }
ratio() { "$python" -c "import sys; print('%.1fx' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

echo "$count files of $(stat -c %s "$files/$first") bytes; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| figure | time | ratio |"
echo "|---|---|---|"
echo "| \`DCM_OpenFile\` (0x6080) + parse 5 attributes + \`DCM_CloseObject\`, per file | $(us "$open_parse") | $(ratio "$open_parse" "$floor") the floor loop |"
echo "| the floor loop: open + fstat + read 8 KiB + close | $(us "$floor") | |"
echo "| the viewer's open (openFileEither): 0x6002 (fails on the preamble), 0x6080, parse 5, close | $(us "$viewer_parse") | $(ratio "$viewer_parse" "$floor") the floor loop |"
echo "| PixelMed \`AttributeList.read\` up to the pixel data, warm JIT | $(us "$pixelmed_read") | we are $(ratio "$pixelmed_read" "$open_parse") faster |"
echo "| the best repetitions: ours, the floor loop (the peers' figures are their best passes) | $(us "$open_parse_best"), $(us "$floor_best") | $(ratio "$open_parse_best" "$floor_best") the floor loop; PixelMed's best pass $(ratio "$pixelmed_read" "$open_parse_best") ours |"
echo "| \`dcmdump -q -M\` over all files, one process | $(us "$dcmdump_read") | we are $(ratio "$dcmdump_read" "$open_parse") faster |"
echo "| system calls per open, 0x6080 | $syscalls | |"
echo "| system calls per open, two DCM_OpenFile calls, 0x6002 then 0x6080 (openFile makes one open) | $viewer_syscalls | |"
echo "| numpy 65536-entry table on a 512x512 frame in memory | $(us "$numpy_lut") | |"
echo "| \`getPixelFrameAsColor\`, 512x512 16-bit, through the JVM | $(us "$colour") | $(ratio "$numpy_lut" "$colour") faster than numpy |"
echo "| the same, expanded to 2048x2048 | $(us "$expanded") | $(ratio "$expanded" "$colour") the same-size time (16x the pixels) |"
echo "| \`getPixelFrameAsIndexed\`, 512x512 | $(us "$indexed") | $(ratio "$numpy_lut" "$indexed") faster than numpy |"
echo "| both without the rescale (RescaleSlope 0): colour, indexed | $(us "$windowed"), $(us "$windowedIndexed") | |"
