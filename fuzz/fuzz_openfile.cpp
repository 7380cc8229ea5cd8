// libFuzzer target over DCM_OpenFile: the bytes become a file at one path per
// process, opened the way the viewer opens it and with length-to-end headers;
// every decoded value is read back from the file, fragments included.
#include <stdio.h>
#include <unistd.h>

#include "fuzz_entry.h"

namespace {
char filePath[64];
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout)) return 1;
    snprintf(filePath, sizeof filePath, "/tmp/fuzz_openfile.%ld.dcm", static_cast<long>(getpid()));
    atexit([] { unlink(filePath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzentry::runOpenFile(data, size, filePath);
    return 0;
}
