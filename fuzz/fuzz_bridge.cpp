// libFuzzer target over the Java natives: the bytes after the choices become a file
// at one path per process, opened through openFile and read through every native
// family with array lengths and indices from the choices and the decoded attributes.
#include <stdio.h>
#include <unistd.h>

#include "bridge_entry.h"

namespace {
char filePath[64];
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 1;
    snprintf(filePath, sizeof filePath, "/tmp/fuzz_bridge.%ld.dcm", static_cast<long>(getpid()));
    atexit([] { unlink(filePath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bridgeentry::runBridge(data, size, filePath);
    return 0;
}
