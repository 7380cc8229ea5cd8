// Writing files: a file replaced whole through a new, unpredictably named file
// beside it that is renamed over it once complete, and writing a buffer out whole.
#ifndef KAJ_REPLACEMENT_H
#define KAJ_REPLACEMENT_H

#include <limits.h>
#include <sys/types.h>

// The new file while it is written: its descriptor, its own name and the name
// it takes on commit.
struct Replacement {
    int fd = -1;
    char temporary[PATH_MAX + 16];
    char target[PATH_MAX];
};

// Creates the new file beside path, or beside the file that a link at path
// names, so that the link survives. The new name is created exclusively, so a
// link planted there is never followed, with the permission bits mode under
// the process's file-creation mask. False, with errno set, when it cannot be
// made.
bool beginReplacement(const char *path, mode_t mode, Replacement *r);

// Closes the new file (after flushing it to the disk when durable is set) and
// renames it over the target. False, with errno set and the new file removed,
// when any step fails.
bool commitReplacement(Replacement *r, bool durable);

// Closes and removes the new file; errno is kept.
void abandonReplacement(Replacement *r);

// Writes all length bytes, resuming after interrupted and partial writes.
// False, with errno set (EIO when the system wrote nothing), on failure.
bool writeAll(int fd, const void *data, size_t length);

#endif
