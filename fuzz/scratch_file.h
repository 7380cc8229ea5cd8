// The one file a file-driven fuzz target writes each input to: one per process,
// in $TMPDIR (a memory file system makes the runs several times faster) or /tmp,
// removed when the process ends. Standard output goes to /dev/null, since the
// library's debug lines would swamp the fuzzer's own.
#ifndef KAJ_FUZZ_SCRATCH_FILE_H
#define KAJ_FUZZ_SCRATCH_FILE_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace fuzzscratch {

inline char scratchPath[4096];

// Returns 0, or 1 when standard output cannot be sent to /dev/null or the
// directory's name would not fit.
inline int prepare(const char *target)
{
    if (!freopen("/dev/null", "w", stdout)) return 1;
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int n = snprintf(scratchPath, sizeof scratchPath, "%s/%s.%ld.dcm", dir, target,
                     static_cast<long>(getpid()));
    if (n < 0 || static_cast<size_t>(n) >= sizeof scratchPath) return 1;
    atexit([] { unlink(scratchPath); });
    return 0;
}

} // namespace fuzzscratch

#endif
