// libFuzzer target over DCM_ReadStream: the first byte picks the selector and
// flags, the rest is delivered through read and seek callbacks of known and of
// unknown size; every decoded value is read back through the same callbacks.
#include <stdio.h>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzentry::runReadStream(data, size);
    return 0;
}
