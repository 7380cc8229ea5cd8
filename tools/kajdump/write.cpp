// --write: a copy of a file in the --order encoding; the library replaces an
// existing target only once the whole copy is written.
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
    // A folder the copy cannot be made in is said as the system says it.
    size_t slash = out.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    if (access(folder.c_str(), W_OK | X_OK) != 0) return refuse(out, std::strerror(errno));
    // The library writes a replaced file through a new one renamed over it only
    // when complete, keeping its permissions, links and devices as they are.
    if (DCM_WriteFile(file.object(), options.order, out.c_str()) != DCM_NORMAL)
        return refuse(out, "the library could not encode it in this order");
    return true;
}

} // namespace kajdump
