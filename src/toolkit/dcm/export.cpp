// The export entry points: an object's encoded stream handed to a caller's
// callback, written to a file, or only counted.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dcm/private.h"
#include "replacement.h"

namespace {

// Buffer of DCM_WriteFile and DCM_ComputeExportLength.
constexpr U32 EXPORT_BUFFER_LENGTH = 2048;

// ctx points at the open descriptor. The callback knows no file name, so a
// failure reports an empty one.
CONDITION writeFile(void *buffer, U32 length, int last, void *ctx)
{
    if (!writeAll(*static_cast<int *>(ctx), buffer, length))
        return COND_PushCondition(DCM_FILEIOERROR, DCM_Message(DCM_FILEIOERROR), "", std::strerror(errno),
                "writeFile");
    return DCM_NORMAL;
}

// ctx points at the caller's byte count.
CONDITION countBytes(void *buffer, U32 length, int last, void *ctx)
{
    *static_cast<unsigned long *>(ctx) += length;
    return DCM_NORMAL;
}

CONDITION exportTo(DCM_OBJECT **callerObject, unsigned long opt, int fd)
{
    unsigned char buffer[EXPORT_BUFFER_LENGTH];
    return DCM_ExportStream(callerObject, opt, buffer, sizeof buffer, writeFile, &fd);
}

// Opens the file truncated and writes the export over what it held: a failure
// leaves the bytes written before it.
CONDITION writeInPlace(DCM_OBJECT **callerObject, unsigned long opt, const char *file)
{
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return COND_PushCondition(DCM_FILECREATEFAILED, DCM_Message(DCM_FILECREATEFAILED), file,
                std::strerror(errno), "DCM_WriteFile");
    CONDITION cond = exportTo(callerObject, opt, fd);
    close(fd);
    return cond;
}

// Whether a new file renamed over path replaces it with no difference a caller
// could see but the contents: nothing is there yet, or a regular file of no
// other name. Devices, pipes, files with several names and links that lead
// nowhere are written in place.
bool replaceable(const char *path, struct stat *old, bool *exists)
{
    *exists = stat(path, old) == 0;
    if (*exists)
        return S_ISREG(old->st_mode) && old->st_nlink == 1;
    struct stat link;
    return errno == ENOENT && lstat(path, &link) != 0;
}

// The new file takes the old one's owner, group and permission bits (the owner
// first, as changing it clears set-id bits); false when the process may not
// give it them.
bool keepsOwnerAndMode(int fd, const struct stat &old)
{
    return fchown(fd, old.st_uid, old.st_gid) == 0 && fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

CONDITION DCM_ExportStream(DCM_OBJECT **callerObject, unsigned long opt, void *buffer, unsigned long bufferlength,
        DCM_EXPORT_CALLBACK callback, void *ctx)
{
    CONDITION cond = checkObject(callerObject, "DCM_ExportStream");
    if (cond != DCM_NORMAL) return cond;
    if (buffer == nullptr || callback == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ExportStream");
    // the encoder counts in 32 bits; a larger buffer is only partly used
    U32 length = bufferlength > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<U32>(bufferlength);
    return exportStream(callerObject, static_cast<U32>(opt), buffer, length, callback, ctx, 0);
}

CONDITION DCM_WriteFile(DCM_OBJECT **callerObject, unsigned long opt, const char *file)
{
    CONDITION cond = checkObject(callerObject, "DCM_WriteFile");
    if (cond != DCM_NORMAL) return cond;
    if (file == nullptr) return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_WriteFile");

    // A failed export must not cost the caller a good file: the export goes to a
    // new file beside it, renamed over it once complete, wherever that changes
    // nothing else the caller could see.
    struct stat old;
    bool exists;
    Replacement replacement;
    // A replacement starts private: whoever opens it before it has the old
    // file's permissions keeps that access to everything written later.
    if (!replaceable(file, &old, &exists) || !beginReplacement(file, exists ? 0600 : 0666, &replacement))
        return writeInPlace(callerObject, opt, file);
    if (exists && !keepsOwnerAndMode(replacement.fd, old)) {
        abandonReplacement(&replacement);
        return writeInPlace(callerObject, opt, file);
    }
    cond = exportTo(callerObject, opt, replacement.fd);
    if (cond != DCM_NORMAL) {
        abandonReplacement(&replacement);
        return cond;
    }
    // Only a replaced file is flushed first: without it a crash could leave
    // the new name empty where the old contents were.
    if (!commitReplacement(&replacement, exists))
        return COND_PushCondition(DCM_FILEIOERROR, DCM_Message(DCM_FILEIOERROR), file, std::strerror(errno),
                "DCM_WriteFile");
    return DCM_NORMAL;
}

CONDITION DCM_ComputeExportLength(DCM_OBJECT **callerObject, unsigned long opt, unsigned long *length)
{
    CONDITION cond = checkObject(callerObject, "DCM_ComputeExportSize");
    if (cond != DCM_NORMAL) return cond;
    if (length == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ComputeExportLength");

    *length = 0;
    unsigned char buffer[EXPORT_BUFFER_LENGTH];
    cond = DCM_ExportStream(callerObject, opt, buffer, sizeof buffer, countBytes, length);
    if (cond != DCM_NORMAL) return cond;
    return DCM_NORMAL;
}
