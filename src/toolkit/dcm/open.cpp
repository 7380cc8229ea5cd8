// The read entry points: a file opened by name (with the remapped-name retries and
// the ACR-NEMA length-to-end header) or a caller's stream, handed to the stream decoder.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dcm/decoder.h"
#include "dcm/open.h"
#include "request.h"

namespace {

constexpr std::size_t remapBufferSize = 1024;
constexpr U32 lengthToEndHeaderSize = 24;

int openReadOnly(const char *name)
{
    int fd;
    do {
        fd = open(name, O_RDONLY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens name, or with DCM_TRYREMAPPEDNAME its remapped form and that form with "." appended.
int openDICOMFile(const char *name, unsigned long opt)
{
    int fd = openReadOnly(name);
    if (fd >= 0 || !(opt & DCM_TRYREMAPPEDNAME)) return fd;
    // The remapped name and its "." must fit the buffer with the terminating NUL.
    if (std::strlen(name) + 2 > remapBufferSize) return -1;
    char mapped[remapBufferSize];
    remapFileName(name, mapped);
    fd = openReadOnly(mapped);
    if (fd >= 0) return fd;
    std::strcat(mapped, ".");
    return openReadOnly(mapped);
}

// The bytes the decoder may take from a file of st_size bytes: positions are
// 32-bit and reach the largest defined length.
U32 decodeSizeOf(const struct stat &st)
{
    if (st.st_size < 0) return undefinedLength;
    return st.st_size < static_cast<off_t>(undefinedLength) ? static_cast<U32>(st.st_size) : undefinedLength - 1;
}

// The first read-ahead of an open: most headers fit it, so opening one costs a
// single read, and an attempt that fails on the first elements reads little.
constexpr std::size_t firstReadAhead = 8 * 1024;

} // namespace

void remapFileName(const char *name, char *mapped)
{
    for (; *name != '\0'; name++, mapped++) {
        unsigned char c = static_cast<unsigned char>(*name);
        if (c == '\\') *mapped = '/';
        else if (c >= 'A' && c <= 'Z') *mapped = static_cast<char>(c - 'A' + 'a');
        else *mapped = *name;
    }
    *mapped = '\0';
}

CONDITION readLengthToEnd(int fd, const char *name, unsigned long opt, U32 *lengthToEnd)
{
    unsigned char header[lengthToEndHeaderSize];
    U32 got = 0;
    while (got < lengthToEndHeaderSize) {
        ssize_t n = read(fd, header + got, lengthToEndHeaderSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<U32>(n);
    }
    if (got < lengthToEndHeaderSize)
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), name,
                "(DCM)readLengthToEnd");
    DCM_OBJECT *object = nullptr;
    CONDITION cond = DCM_ImportStream(header, lengthToEndHeaderSize, opt, &object);
    if (cond != DCM_NORMAL) return cond;
    DCM_ELEMENT e = parseRequest(0x00080001u, DCM_UL, lengthToEnd, sizeof *lengthToEnd);
    U32 returned = 0;
    void *ctx = nullptr;
    cond = DCM_GetElementValue(&object, &e, &returned, &ctx);
    DCM_CloseObject(&object);
    return cond;
}

namespace {

CONDITION pushOpenFailed(const char *name)
{
    return COND_PushCondition(DCM_FILEOPENFAILED, DCM_Message(DCM_FILEOPENFAILED), name, "DCM_OpenFile");
}

// One fstat tells the decoder and the byte source all they need of the file; a
// failed one leaves the size unknown.
struct stat statOpened(int fd)
{
    struct stat st;
    if (fstat(fd, &st) < 0) {
        st.st_size = -1;
        st.st_mode = 0;
    }
    return st;
}

// Decodes the open file from position with opt into a new object. The first
// read-ahead goes to storage, whose first *held bytes may already hold the file
// from position; *held tells the same afterwards. The descriptor stays open
// whatever happens: the entry point closes it, or decodes it again.
CONDITION decodeOpenFile(const char *name, int fd, const struct stat &st, U32 decodeSize, U32 position,
        unsigned long opt, DCM_OBJECT **callerObject, std::span<unsigned char> storage, std::uint32_t *held)
{
    KAJBOOLEAN fileStillNeeded = FALSE;
    CONDITION cond;
    ObjectGuard guard(callerObject, fd);
    {
        ByteSource source = ByteSource::file(fd, position, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size)
                                                                              : ByteSource::unbounded,
                                             storage, *held);
        cond = readFile1(name, &source, decodeSize, &position, 0, opt, nullptr, &guard, nullptr, &fileStillNeeded,
                streamPolicy);
        *held = source.heldInStorage(0);
    }
    if (cond == DCM_NORMAL) {
        guard.keep();
        return DCM_NORMAL;
    }
    if (debug && guard.holdsLeftover()) DCM_DumpElements(callerObject, 1);
    // The guard takes the descriptor out of a leftover object before releasing it.
    return cond;
}

// The end of an open: the object keeps the descriptor only when its own pixel data
// stayed in the file (item objects that left values there hold descriptors of
// their own); a failed decode closes it and says so.
CONDITION finishOpen(const char *name, int fd, CONDITION decoded, DCM_OBJECT **callerObject)
{
    if (decoded == DCM_NORMAL) {
        if ((*callerObject)->fd != fd) close(fd);
        return DCM_NORMAL;
    }
    close(fd);
    return pushOpenFailed(name);
}

} // namespace

CONDITION DCM_OpenFile(const char *name, unsigned long opt, DCM_OBJECT **callerObject)
{
    if ((opt & 0xFFu) == 0)
        return COND_PushCondition(DCM_ILLEGALOPTION, DCM_Message(DCM_ILLEGALOPTION), "Byte order");
    if (name == nullptr || callerObject == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_OpenFile");
    int fd = openDICOMFile(name, opt);
    if (fd < 0) return pushOpenFailed(name);

    const struct stat st = statOpened(fd);
    if (st.st_size == 0) {
        close(fd);
        return DCM_FILEACCESSERROR;
    }
    U32 decodeSize = decodeSizeOf(st);
    U32 position = 0;
    if (opt & DCM_SKIPLENGTHTOEND) {
        U32 lengthToEnd = 0;
        if (readLengthToEnd(fd, name, opt & ~static_cast<unsigned long>(DCM_SKIPLENGTHTOEND), &lengthToEnd) !=
                DCM_NORMAL) {
            close(fd);
            return pushOpenFailed(name);
        }
        decodeSize = lengthToEnd;
        position = lengthToEndHeaderSize;
    }
    unsigned char readAhead[firstReadAhead];
    std::uint32_t held = 0;
    CONDITION cond = decodeOpenFile(name, fd, st, decodeSize, position, opt, callerObject, readAhead, &held);
    return finishOpen(name, fd, cond, callerObject);
}

CONDITION openFileEither(const char *name, unsigned long first, unsigned long second, DCM_OBJECT **callerObject)
{
    // Shared only where both attempts open the same file the same way from its start,
    // and a failed first one cannot remove it.
    constexpr unsigned long ownOpening = DCM_SKIPLENGTHTOEND | DCM_UNLINKONCLOSE;
    const bool shareable = name != nullptr && callerObject != nullptr && (first & 0xFFu) != 0 &&
                           (second & 0xFFu) != 0 && ((first | second) & ownOpening) == 0 &&
                           (first & DCM_TRYREMAPPEDNAME) == (second & DCM_TRYREMAPPEDNAME);
    int fd = shareable ? openDICOMFile(name, first) : -1;
    struct stat st{};
    if (fd >= 0) {
        st = statOpened(fd);
        if (st.st_size <= 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        // Failures of the opening itself (and options of their own) take the two opens as they stand.
        CONDITION cond = DCM_OpenFile(name, first, callerObject);
        return cond == DCM_NORMAL ? cond : DCM_OpenFile(name, second, callerObject);
    }
    const U32 decodeSize = decodeSizeOf(st);
    unsigned char readAhead[firstReadAhead];
    std::uint32_t held = 0;
    CONDITION cond = decodeOpenFile(name, fd, st, decodeSize, 0, first, callerObject, readAhead, &held);
    if (cond != DCM_NORMAL) {
        (void)pushOpenFailed(name);
        cond = decodeOpenFile(name, fd, st, decodeSize, 0, second, callerObject, readAhead, &held);
    }
    return finishOpen(name, fd, cond, callerObject);
}

CONDITION DCM_ReadStream(DCM_OBJECT **callerObject, unsigned long opt, long size, void *ctx, DCM_READ_CALLBACK read,
        DCM_SEEK_CALLBACK seek)
{
    if ((opt & 0xFFu) == 0)
        return COND_PushCondition(DCM_ILLEGALOPTION, DCM_Message(DCM_ILLEGALOPTION), "Byte order");
    if (callerObject == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ReadStream");
    U32 decodeSize = (size < 0 || static_cast<unsigned long>(size) >= undefinedLength) ? undefinedLength
                                                                                        : static_cast<U32>(size);
    U32 position = 0;
    KAJBOOLEAN fileStillNeeded = FALSE;
    ByteSource source = ByteSource::stream(ctx, read, seek);
    ObjectGuard guard(callerObject);
    CONDITION cond = readFile1("", &source, decodeSize, &position, 0, opt, nullptr, &guard, nullptr,
            &fileStillNeeded, streamPolicy);
    if (cond == DCM_NORMAL) {
        guard.keep();
        return DCM_NORMAL;
    }
    return COND_PushCondition(DCM_READSTREAMFAILED, DCM_Message(DCM_READSTREAMFAILED), "DCM_ReadStream");
}
