// Opening a directory of files one after the other (KAJ_BENCH_FILES, made by
// bench/make-ct-files): the library's open, parse and close against the floor loop.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "dcm/open.h"
#include "request.h"

namespace {

const std::vector<std::string> &files()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> found;
        const char *dir = getenv("KAJ_BENCH_FILES");
        if (dir == nullptr)
            return found;
        if (DIR *d = opendir(dir)) {
            while (dirent *entry = readdir(d))
                if (entry->d_name[0] != '.')
                    found.push_back(std::string(dir) + "/" + entry->d_name);
            closedir(d);
        }
        std::sort(found.begin(), found.end());
        return found;
    }();
    return paths;
}

// One file per iteration, the files in turn, so that each time is per file.
template <typename Visit> void eachFile(benchmark::State &state, Visit visit)
{
    const std::vector<std::string> &paths = files();
    if (paths.empty()) {
        state.SkipWithError("KAJ_BENCH_FILES names no directory of files");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        if (!visit(paths[next].c_str())) {
            state.SkipWithError(("cannot read " + paths[next]).c_str());
            break;
        }
        next = next + 1 == paths.size() ? 0 : next + 1;
    }
}

// What a viewer's listing needs of each file: five attributes of the header.
bool parseFive(DCM_OBJECT **object)
{
    char patient[65], uid[65];
    U16 rows, columns, bits;
    DCM_ELEMENT request[] = {
        parseRequest(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, patient, sizeof patient),
        parseRequest(DCM_MAKETAG(0x0020, 0x000E), DCM_UI, uid, sizeof uid),
        parseRequest(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, sizeof rows),
        parseRequest(DCM_MAKETAG(0x0028, 0x0011), DCM_US, &columns, sizeof columns),
        parseRequest(DCM_MAKETAG(0x0028, 0x0100), DCM_US, &bits, sizeof bits),
    };
    const bool parsed = DCM_ParseObject(object, request, 5, nullptr, 0, nullptr) == DCM_NORMAL;
    benchmark::DoNotOptimize(rows);
    return parsed;
}

void BM_OpenParseClose(benchmark::State &state)
{
    eachFile(state, [](const char *path) {
        DCM_OBJECT *object = nullptr;
        if (DCM_OpenFile(path, 0x6080, &object) != DCM_NORMAL)
            return false;
        const bool parsed = parseFive(&object);
        DCM_CloseObject(&object);
        return parsed;
    });
}
BENCHMARK(BM_OpenParseClose);

// The viewer's way, as openFile opens: a headerless attempt that fails on the
// preamble, then Part 10, over one descriptor and one first read.
void BM_ViewerOpenParseClose(benchmark::State &state)
{
    eachFile(state, [](const char *path) {
        DCM_OBJECT *object = nullptr;
        if (openFileEither(path, 0x6002, 0x6080, &object) != DCM_NORMAL)
            return false;
        (void)COND_PopCondition(TRUE);
        const bool parsed = parseFive(&object);
        DCM_CloseObject(&object);
        return parsed;
    });
}
BENCHMARK(BM_ViewerOpenParseClose);

// The least any reader of a header does: open, learn the size, read 8 KiB, close.
void BM_FloorLoop(benchmark::State &state)
{
    eachFile(state, [](const char *path) {
        static char buffer[8192];
        int fd = open(path, O_RDONLY);
        if (fd < 0)
            return false;
        struct stat st;
        const bool read8k = fstat(fd, &st) == 0 && read(fd, buffer, sizeof buffer) > 0;
        benchmark::DoNotOptimize(buffer[0]);
        close(fd);
        return read8k;
    });
}
BENCHMARK(BM_FloorLoop);

} // namespace
