// libFuzzer target over DCM_OpenFile: the bytes become a file at one path per
// process, opened the way the viewer opens it and with length-to-end headers;
// every decoded value is read back from the file, fragments included.
#include <stdio.h>
#include <unistd.h>

#include "fuzz_entry.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return fuzzscratch::prepare("fuzz_openfile");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzentry::runOpenFile(data, size, fuzzscratch::scratchPath);
    return 0;
}
