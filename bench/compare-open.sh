#!/usr/bin/env bash
# Opening the same headers side by side, in one run: the library (bench_open,
# Google Benchmark) against pydicom's dcmread(stop_before_pixels=True) in process,
# kajdump against dcmtk's dcmdump as whole processes, and the system calls one
# open costs (strace -c -f, a run of N opens minus a run of none).
# Usage: bench/compare-open.sh [N]   (N: repetitions of the peer loops, default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
n="${1:-200}"
python=/usr/bin/python3

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build=build/bench
work="$(mktemp -d "${TMPDIR:-/tmp}/compare-open.XXXXXX")"
trap 'rm -rf "$work"' EXIT

KAJ_BENCH_DIR="$work" "$build/bench/bench_open" --benchmark_format=json --benchmark_out="$work/bench.json" \
  --benchmark_out_format=json >/dev/null
image="$work/image.dcm"
multiframe="$work/multiframe.dcm"

# Seconds per call of a loop, in process.
pydicom_per_open() {
  "$python" - "$1" "$n" <<'PY'
import sys, time, pydicom
path, n = sys.argv[1], int(sys.argv[2])
pydicom.dcmread(path, stop_before_pixels=True)
start = time.perf_counter()
for _ in range(n):
    pydicom.dcmread(path, stop_before_pixels=True)
print((time.perf_counter() - start) / n)
PY
}

# Seconds per run of a whole process.
process_per_run() {
  "$python" - "$n" "$@" <<'PY'
import subprocess, sys, time
n, argv = int(sys.argv[1]), sys.argv[2:]
subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
start = time.perf_counter()
for _ in range(n):
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print((time.perf_counter() - start) / n)
PY
}

kaj_per_open() {
  "$python" - "$work/bench.json" "$1" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] == sys.argv[2]:
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        print(b["real_time"] * scale)
PY
}

ratio() { "$python" -c "import sys; print('%.1f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
us() { "$python" -c "import sys; print('%.1f us' % (float(sys.argv[1]) * 1e6))" "$1"; }

echo "files: image.dcm $(stat -c %s "$image") bytes, multiframe.dcm $(stat -c %s "$multiframe") bytes; peer loops of $n"
echo
printf '%-34s %14s %14s %10s\n' "in process, per open" "libjavakaj" "pydicom" "ratio"
for pair in "image.dcm BM_OpenImage" "multiframe.dcm BM_OpenMultiframe"; do
  set -- $pair
  kaj="$(kaj_per_open "$2")"
  py="$(pydicom_per_open "$work/$1")"
  printf '%-34s %14s %14s %9sx\n' "$1" "$(us "$kaj")" "$(us "$py")" "$(ratio "$py" "$kaj")"
done
echo
printf '%-34s %14s %14s %10s\n' "whole process, per run" "kajdump" "dcmdump -M" "ratio"
for f in image.dcm multiframe.dcm; do
  kaj="$(process_per_run "$build/tools/kajdump" "$work/$f")"
  dcm="$(process_per_run dcmdump -q -M "$work/$f")"
  printf '%-34s %14s %14s %9sx\n' "$f" "$(us "$kaj")" "$(us "$dcm")" "$(ratio "$dcm" "$kaj")"
done
echo
echo "system calls per DCM_OpenFile + DCM_CloseObject (strace -c -f, $n opens minus none):"
echo "  image.dcm, 0x6080:      $(bench/syscalls-per-open "$build/libjavakaj.so" "$n" 0x6080 "$image")"
echo "  multiframe.dcm, 0x6080: $(bench/syscalls-per-open "$build/libjavakaj.so" "$n" 0x6080 "$multiframe")"
echo "  image.dcm, the viewer's 0x6002 then 0x6080: $(bench/syscalls-per-open "$build/libjavakaj.so" "$n" 0x6002,0x6080 "$image")"
