// --write: a copy of a file in the --order encoding, written to a temporary file
// beside the target and renamed onto it only when the whole copy is written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kajdump.h"

namespace kajdump {
namespace {

constexpr U16 metaGroup = 0x0002;

// mkstemp makes the file readable by its owner alone; the copy gets the
// permissions that creating it by name would have given.
mode_t creationMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The object's (0002,0010) without its pad, or "" when it has none.
std::string transferSyntaxOf(DCM_OBJECT **object)
{
    char uid[65] = {};
    DCM_ELEMENT e{};
    e.tag = DCM_MAKETAG(metaGroup, 0x0010);
    e.representation = DCM_UI;
    e.length = sizeof uid - 1;
    e.d.string = uid;
    U32 got = 0;
    void *position = nullptr;
    if (DCM_GetElementValue(object, &e, &got, &position) != DCM_NORMAL) {
        COND_PopCondition(TRUE);
        return "";
    }
    std::string text(uid, got);
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

// A Part 10 copy carries the data set on in the transfer syntax its meta group
// names, and the encoder knows only the three uncompressed ones.
bool encodable(DCM_OBJECT **object, unsigned long order)
{
    if ((order & DCM_PART10HEADER) == 0) return true;
    std::string syntax = transferSyntaxOf(object);
    return syntax == "1.2.840.10008.1.2" || syntax == "1.2.840.10008.1.2.1" || syntax == "1.2.840.10008.1.2.2";
}

bool refuse(const std::string &out, const char *reason)
{
    std::fprintf(stderr, "kajdump: cannot write %s: %s\n", out.c_str(), reason);
    COND_DumpConditions();
    return false;
}

} // namespace

bool writeCopy(const char *path, const Options &options)
{
    OpenedFile file;
    if (!openToRead(path, options, &file)) return false;
    // The file meta group belongs to Part 10 files: a headerless copy that kept
    // it would carry a transfer syntax that no longer describes it.
    if ((options.order & DCM_PART10HEADER) == 0 && DCM_RemoveGroup(file.object(), metaGroup) != DCM_NORMAL)
        COND_PopCondition(TRUE);

    std::string out = options.writePath;
    if (!encodable(file.object(), options.order))
        return refuse(out, ("a Part 10 copy keeps the transfer syntax " + transferSyntaxOf(file.object()) +
                            ", and only the uncompressed ones can be written").c_str());
    // Renaming a new file over anything but a plain file would replace the link
    // or the device node (/dev/null) itself: those go to the library, which
    // replaces a link's target whole and writes devices and pipes in place.
    struct stat target;
    if (lstat(out.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        if (DCM_WriteFile(file.object(), options.order, out.c_str()) != DCM_NORMAL)
            return refuse(out, "the library could not write it");
        return true;
    }
    std::string temporary = out + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return refuse(out, std::strerror(errno));
    close(fd);
    if (DCM_WriteFile(file.object(), options.order, temporary.c_str()) != DCM_NORMAL) {
        unlink(temporary.c_str());
        return refuse(out, "the library could not encode it in this order");
    }
    if (chmod(temporary.c_str(), creationMode()) != 0 || rename(temporary.c_str(), out.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return refuse(out, std::strerror(error));
    }
    return true;
}

} // namespace kajdump
