// --meta: the file meta record of a Part 10 object, one field per line.
#include "kajdump.h"

namespace kajdump {

// Fetches the meta record from an already opened object and writes it to stdout, each line led by
// the field's tag and name. A missing record is not printed as blank fields: the path and the
// library's conditions go to stderr and the caller gets false.
bool printFileMeta(DCM_OBJECT **object, const char *path)
{
    DCM_FILE_META *meta = nullptr;
    if (DCM_GetFileMeta(object, &meta) != DCM_NORMAL) {
        std::fprintf(stderr, "kajdump: no file meta information in %s\n", path);
        COND_DumpConditions();
        return false;
    }
    // Three of the fields are optional, and a bit in the record's flag tells whether each was
    // present, so the member itself is not consulted when its bit is clear.
    auto optional = [&](S32 bit, const char *value) { return (meta->flag & bit) != 0 ? value : "(absent)"; };
    std::printf("File meta information of %s\n", path);
    std::printf("0002 0001 %-32s %02x %02x\n", "File Meta Information Version",
                meta->fileMetaInformationVersion[0], meta->fileMetaInformationVersion[1]);
    std::printf("0002 0002 %-32s %s\n", "Media Storage SOP Class UID", meta->mediaStorageSOPClassUID);
    std::printf("0002 0003 %-32s %s\n", "Media Storage SOP Instance UID", meta->mediaStorageSOPInstanceUID);
    std::printf("0002 0010 %-32s %s\n", "Transfer Syntax UID", meta->transferSyntaxUID);
    std::printf("0002 0012 %-32s %s\n", "Implementation Class UID", meta->implementationClassUID);
    std::printf("0002 0013 %-32s %s\n", "Implementation Version Name",
                optional(DCM_METAVERSIONNAME, meta->implementationVersionName));
    std::printf("0002 0016 %-32s %s\n", "Source Application Entity Title",
                optional(DCM_METASOURCEAE, meta->sourceApplicationEntityTitle));
    std::printf("0002 0100 %-32s %s\n", "Private Information Creator UID",
                optional(DCM_METAPRIVATECREATOR, meta->privateInformationCreatorUID));
    // The record is released here, after the last line that prints from its members.
    DCM_FreeFileMeta(&meta);
    return true;
}

} // namespace kajdump
