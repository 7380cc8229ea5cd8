// The export entry points: an object's encoded stream handed to a caller's
// callback, written to a file, or only counted.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "dcm/private.h"

namespace {

// Buffer of DCM_WriteFile and DCM_ComputeExportLength.
constexpr U32 EXPORT_BUFFER_LENGTH = 2048;

// ctx points at the open descriptor. The callback knows no file name, so a
// failure reports an empty one.
CONDITION writeFile(void *buffer, U32 length, int last, void *ctx)
{
    int fd = *static_cast<int *>(ctx);
    auto *data = static_cast<const unsigned char *>(buffer);
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return COND_PushCondition(DCM_FILEIOERROR, DCM_Message(DCM_FILEIOERROR), "",
                    std::strerror(n < 0 ? errno : EIO), "writeFile");
        data += n;
        length -= static_cast<U32>(n);
    }
    return DCM_NORMAL;
}

// ctx points at the caller's byte count.
CONDITION countBytes(void *buffer, U32 length, int last, void *ctx)
{
    *static_cast<unsigned long *>(ctx) += length;
    return DCM_NORMAL;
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

    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return COND_PushCondition(DCM_FILECREATEFAILED, DCM_Message(DCM_FILECREATEFAILED), file,
                std::strerror(errno), "DCM_WriteFile");

    unsigned char buffer[EXPORT_BUFFER_LENGTH];
    cond = DCM_ExportStream(callerObject, opt, buffer, sizeof buffer, writeFile, &fd);
    close(fd);
    return cond;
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
