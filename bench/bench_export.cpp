// Export benchmarks: a 50-frame 512x512 16-bit image whose pixel data stays in
// its file, written in three encodings, counted, and streamed through buffers of
// several sizes; the heap the library holds meanwhile is reported as a counter.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"

// Heap accounting for the whole process: the live bytes and their high-water mark.
namespace {
size_t liveBytes = 0;
size_t peakBytes = 0;

void *counted(void *p)
{
    if (p != nullptr) {
        liveBytes += malloc_usable_size(p);
        if (liveBytes > peakBytes) peakBytes = liveBytes;
    }
    return p;
}
void uncount(void *p)
{
    if (p != nullptr) liveBytes -= malloc_usable_size(p);
}
} // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t size) { return counted(__libc_malloc(size)); }
void *calloc(size_t n, size_t size) { return counted(__libc_calloc(n, size)); }
void *realloc(void *p, size_t size)
{
    uncount(p);
    return counted(__libc_realloc(p, size));
}
void free(void *p)
{
    uncount(p);
    __libc_free(p);
}
void *aligned_alloc(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void *memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void **p, size_t alignment, size_t size)
{
    *p = counted(__libc_memalign(alignment, size));
    return *p == nullptr ? 12 /* ENOMEM */ : 0;
}
}

namespace {

constexpr U16 frameRows = 512, frameColumns = 512, bitsAllocated = 16;
constexpr int frameCount = 50;
constexpr U32 pixelBytes = U32(frameRows) * frameColumns * 2 * frameCount;

void add(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *data, U32 length)
{
    DCM_ELEMENT e{};
    e.tag = tag;
    e.representation = vr;
    e.length = length;
    e.d.ot = const_cast<void *>(data);
    if (DCM_AddElement(object, &e) != DCM_NORMAL) {
        COND_DumpConditions();
        std::abort();
    }
}
void addText(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
{
    add(object, tag, vr, text, static_cast<U32>(std::strlen(text)));
}

// The image file, made once with the library itself, and its object opened from
// it with the pixel data left in the file. KAJ_BENCH_IMAGE names a file to make
// and keep (for measuring other programs on it); otherwise a temporary one is used.
struct Image {
    const char *keep = std::getenv("KAJ_BENCH_IMAGE");
    std::string path = keep != nullptr ? keep : "/tmp/kaj_bench_export_50x512x512.dcm";
    std::string output = "/tmp/kaj_bench_export_out.dcm";
    DCM_OBJECT *object = nullptr;

    Image()
    {
        DCM_OBJECT *built = nullptr;
        DCM_CreateObject(&built, 0);
        const unsigned char version[2] = {0, 1};
        add(&built, DCM_MAKETAG(0x0002, 0x0001), DCM_OB, version, 2);
        addText(&built, DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.1");
        addText(&built, DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.2.826.0.1.3680043.2.1125.1");
        addText(&built, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "OT");
        addText(&built, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "Bench^Export");
        addText(&built, DCM_MAKETAG(0x0028, 0x0008), DCM_IS, "50");
        add(&built, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &frameRows, 2);
        add(&built, DCM_MAKETAG(0x0028, 0x0011), DCM_US, &frameColumns, 2);
        add(&built, DCM_MAKETAG(0x0028, 0x0100), DCM_US, &bitsAllocated, 2);
        std::vector<U16> pixels(pixelBytes / 2);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<U16>(i * 7);
        add(&built, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels.data(), pixelBytes);
        if (DCM_WriteFile(&built, DCM_PART10HEADER, path.c_str()) != DCM_NORMAL) std::abort();
        DCM_CloseObject(&built);
        if (DCM_OpenFile(path.c_str(), DCM_PART10HEADER, &object) != DCM_NORMAL) std::abort();
    }
    ~Image()
    {
        DCM_CloseObject(&object);
        if (keep == nullptr) unlink(path.c_str());
        unlink(output.c_str());
    }
};

Image &image()
{
    static Image instance;
    return instance;
}

// Runs one export of opt per iteration; reports the bytes exported and the most
// heap the process held above its level before the export started.
template <typename Export> void measure(benchmark::State &state, unsigned long opt, Export run)
{
    Image &img = image();
    unsigned long bytes = 0;
    DCM_ComputeExportLength(&img.object, opt, &bytes);
    size_t heapAbove = 0;
    for (auto _ : state) {
        size_t before = liveBytes;
        peakBytes = liveBytes;
        if (run(img) != DCM_NORMAL) {
            COND_DumpConditions();
            std::abort();
        }
        if (peakBytes - before > heapAbove) heapAbove = peakBytes - before;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["heap_above_start"] = static_cast<double>(heapAbove);
    state.counters["pixel_bytes"] = pixelBytes;
    state.counters["heap_live"] = static_cast<double>(liveBytes);
}

void BM_WriteFile(benchmark::State &state)
{
    unsigned long opt = static_cast<unsigned long>(state.range(0));
    measure(state, opt, [opt](Image &img) { return DCM_WriteFile(&img.object, opt, img.output.c_str()); });
}
BENCHMARK(BM_WriteFile)
        ->ArgName("opt")
        ->Arg(DCM_ORDERLITTLE)
        ->Arg(DCM_ORDERLITTLEEXPLICIT)
        ->Arg(DCM_ORDERBIGEXPLICIT)
        ->Arg(DCM_PART10HEADER)
        ->Unit(benchmark::kMillisecond);

void BM_ComputeExportLength(benchmark::State &state)
{
    measure(state, DCM_ORDERBIGEXPLICIT, [](Image &img) {
        unsigned long length = 0;
        return DCM_ComputeExportLength(&img.object, DCM_ORDERBIGEXPLICIT, &length);
    });
}
BENCHMARK(BM_ComputeExportLength)->Unit(benchmark::kMillisecond);

CONDITION discard(void *, U32, int, void *) { return DCM_NORMAL; }

// The same export through caller buffers of different sizes (allocated before the count starts).
void BM_ExportStreamBuffer(benchmark::State &state)
{
    std::vector<unsigned char> buffer(static_cast<size_t>(state.range(0)));
    measure(state, DCM_ORDERBIGEXPLICIT, [&buffer](Image &img) {
        return DCM_ExportStream(&img.object, DCM_ORDERBIGEXPLICIT, buffer.data(), buffer.size(), discard, nullptr);
    });
}
BENCHMARK(BM_ExportStreamBuffer)->ArgName("buffer")->Arg(2048)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace
