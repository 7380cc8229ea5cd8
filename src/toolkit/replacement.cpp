// Writing files: the unpredictable exclusive name of a replacement, its commit
// by rename, the clean-up of a failed attempt, and writing a buffer out whole.
#include "replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Tries before giving up on names that are all taken.
constexpr int nameAttempts = 64;

// Twelve letters or digits: guessing one is hopeless, so a stranger can at
// most make one attempt fail, never redirect it (the name is created with
// O_EXCL).
void randomSuffix(char suffix[13])
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[12];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet (early boot): the clock and the process still vary.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                (static_cast<unsigned long long>(now.tv_sec) << 20) ^ (static_cast<unsigned long long>(getpid()) << 40);
        for (unsigned char &b : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    for (size_t i = 0; i < sizeof bytes; ++i)
        suffix[i] = letters[bytes[i] % (sizeof letters - 1)];
    suffix[12] = '\0';
}

} // namespace

bool beginReplacement(const char *path, mode_t mode, Replacement *r)
{
    r->fd = -1;
    if (realpath(path, r->target) == nullptr) {
        if (std::strlen(path) >= sizeof r->target) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::strcpy(r->target, path);
    }
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        char suffix[13];
        randomSuffix(suffix);
        int n = std::snprintf(r->temporary, sizeof r->temporary, "%s.%s", r->target, suffix);
        if (n < 0 || static_cast<size_t>(n) >= sizeof r->temporary) {
            errno = ENAMETOOLONG;
            return false;
        }
        r->fd = open(r->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (r->fd >= 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool commitReplacement(Replacement *r, bool durable)
{
    bool done = !durable || fsync(r->fd) == 0;
    int error = errno;
    if (close(r->fd) != 0 && done) {
        done = false;
        error = errno;
    }
    r->fd = -1;
    if (done && rename(r->temporary, r->target) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(r->temporary);
        errno = error;
    }
    return done;
}

void abandonReplacement(Replacement *r)
{
    int error = errno;
    if (r->fd >= 0)
        close(r->fd);
    r->fd = -1;
    unlink(r->temporary);
    errno = error;
}

bool writeAll(int fd, const void *data, size_t length)
{
    auto *bytes = static_cast<const unsigned char *>(data);
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
