// libFuzzer target over the Java natives: the bytes after the choices become a file
// at one path per process, opened through openFile and read through every native
// family with array lengths and indices from the choices and the decoded attributes.
#include <stdio.h>
#include <unistd.h>

#include "bridge_entry.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return fuzzscratch::prepare("fuzz_bridge");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bridgeentry::runBridge(data, size, fuzzscratch::scratchPath);
    return 0;
}
