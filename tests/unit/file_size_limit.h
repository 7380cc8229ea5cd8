// A scope in which no file of this process may grow past a few bytes, so that
// writes fail part way (even as root, whom permissions would not stop).
#ifndef KAJ_TEST_FILE_SIZE_LIMIT_H
#define KAJ_TEST_FILE_SIZE_LIMIT_H

#include <signal.h>
#include <sys/resource.h>

// Writes beyond the limit fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit saved;
    void (*previous)(int);
};

#endif
