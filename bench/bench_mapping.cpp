// Benchmarks of the display mapping: a 512 x 512 16-bit frame windowed (and
// rescaled) into 32-bit grey pixels, also expanded and reduced, and a 512 x 512 palette colour frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bridge/mapping.h"

namespace {

constexpr S32 side = 512;
// The first pair is the size as stored, the second the size as reported; with both equal, each
// stored value gives one output pixel.
constexpr FRAME_GEOMETRY frame = {side, side, side, side};

std::vector<U16> ctFrame()
{
    std::vector<U16> values(side * side);
    // Bits 20 to 31 of the product are kept, so neighbouring pixels differ widely yet stay within
    // 12 bits: i = 1 gives 2531, and i = 2 gives 5062, masked to 966.
    for (size_t i = 0; i < values.size(); i++)
        values[i] = static_cast<U16>((i * 2654435761u) >> 20 & 0x0FFF);
    return values;
}

// Called after the timing loop, when the iteration count is final. Each iteration counts as
// 262,144 items and 1,048,576 bytes, one 512 x 512 frame of 4-byte pixels.
void setThroughput(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * side * side);
    state.SetBytesProcessed(state.iterations() * side * side * 4);
}

void BM_Window16ToColor32(benchmark::State &state)
{
    std::vector<U16> values = ctFrame();
    std::vector<U32> out(values.size());
    for (auto _ : state) {
        map16BitToColor32({values, false}, out, frame, {40, 400});
        // This and the clobber below make the pixels count as used, so the compiler cannot drop a
        // mapping whose result nobody reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}
BENCHMARK(BM_Window16ToColor32);

void BM_Rescale16ToColor32(benchmark::State &state)
{
    std::vector<U16> values = ctFrame();
    std::vector<U32> out(values.size());
    for (auto _ : state) {
        // With 1 as slope and -1024 as intercept, the stored values 0 to 4095 stand for -1024 to
        // 3071.
        map16BitToColor32Slope({values, false}, out, frame, 1.0f, -1024.0f, {40, 400});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}
BENCHMARK(BM_Rescale16ToColor32);

// The same frame reported as 2048 x 2048: 16 times the output.
void BM_Rescale16ToColor32Expanded(benchmark::State &state)
{
    std::vector<U16> values = ctFrame();
    // Both sides grow fourfold, so the output holds 4 x 4 x 262,144 = 4,194,304 pixels; it has to
    // agree with the reported size passed below.
    std::vector<U32> out(16 * values.size());
    for (auto _ : state) {
        map16BitToColor32Slope({values, false}, out, {side, side, 4 * side, 4 * side}, 1.0f, -1024.0f, {40, 400});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}
BENCHMARK(BM_Rescale16ToColor32Expanded);

// A 1024 x 1024 frame reported as 512 x 512: every other value of every other row.
void BM_Rescale16ToColor32Reduced(benchmark::State &state)
{
    // ctFrame makes only 512 x 512 values, so the larger input is filled here with the same
    // formula.
    std::vector<U16> values(4 * side * side);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = static_cast<U16>((i * 2654435761u) >> 20 & 0x0FFF);
    std::vector<U32> out(side * side);
    for (auto _ : state) {
        map16BitToColor32Slope({values, false}, out, {2 * side, 2 * side, side, side}, 1.0f, -1024.0f, {40, 400});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}
BENCHMARK(BM_Rescale16ToColor32Reduced);

void BM_Window16ToIndexed(benchmark::State &state)
{
    std::vector<U16> values = ctFrame();
    std::vector<uint8_t> out(values.size());
    for (auto _ : state) {
        map16BitToIndexed({values, false}, out, frame, {40, 400});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}
BENCHMARK(BM_Window16ToIndexed);

void BM_PaletteToColor32(benchmark::State &state)
{
    U16 red[paletteSize], green[paletteSize], blue[paletteSize];
    for (int i = 0; i < paletteSize; i++) {
        // Three different ramps: entry 100, for instance, is red 100, green 155, blue 50.
        red[i] = static_cast<U16>(i);
        green[i] = static_cast<U16>(255 - i);
        blue[i] = static_cast<U16>(i / 2);
    }
    std::vector<uint8_t> values(side * side);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = static_cast<uint8_t>(i * 31);
    std::vector<U32> out(values.size());
    for (auto _ : state) {
        mapPaletteToColor32(values, out, frame, red, green, blue);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}
BENCHMARK(BM_PaletteToColor32);

} // namespace
