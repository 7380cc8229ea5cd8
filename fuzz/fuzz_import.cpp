// libFuzzer target over DCM_ImportStream: the first byte picks the selector and
// flags, the rest is the caller's buffer; every decoded value is read back.
#include <stdio.h>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Dumps go to standard output; sanitizer and fuzzer reports stay on standard error.
    if (!freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzentry::runImport(data, size);
    return 0;
}
