// kajdump: opens DICOM files the way the Java viewer does (headerless implicit
// little endian first, then Part 10) and prints each object's dump, or writes one
// file out again in a chosen encoding.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"

namespace {

// The viewer's two attempts: a headerless implicit little endian stream, then a Part 10 file.
constexpr unsigned long headerlessOptions = DCM_ORDERLITTLE | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR;
constexpr unsigned long part10Options = DCM_PART10HEADER | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR;

struct Options {
    bool debug = false;
    long vm = 1;
    bool meta = false;                 // print the file meta record instead of the dump
    const char *compareWith = nullptr; // print the elements that differ from this file instead
    int firstFile = 0;  // index in argv of the first file name
    const char *writePath = nullptr;  // --write: the file to write instead of dumping
    unsigned long writeOptions = 0;   // --order: the export option word
};

void usage()
{
    std::fprintf(stderr, "usage: kajdump [--debug] [--vm N] FILE...\n"
                         "       kajdump [--debug] --meta | --compare OTHER FILE...\n"
                         "       kajdump [--debug] --write OUT --order implicit-little|explicit-little|explicit-big|part10"
                         " FILE\n");
}

// The export option word named by an --order argument; 0 for an unknown name.
unsigned long parseOrder(const char *name)
{
    const struct {
        const char *name;
        unsigned long options;
    } orders[] = {
        {"implicit-little", DCM_ORDERLITTLE},
        {"explicit-little", DCM_ORDERLITTLEEXPLICIT},
        {"explicit-big", DCM_ORDERBIGEXPLICIT},
        {"part10", DCM_PART10HEADER},
    };
    for (const auto &order : orders)
        if (std::strcmp(name, order.name) == 0) return order.options;
    return 0;
}

// Fills options from the command line; false (after the usage line) when it is not understood.
bool parseOptions(int argc, char **argv, Options *options)
{
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i++) {
        if (std::strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        if (std::strcmp(argv[i], "--debug") == 0) {
            options->debug = true;
        } else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
            options->writePath = argv[++i];
        } else if (std::strcmp(argv[i], "--order") == 0 && i + 1 < argc) {
            options->writeOptions = parseOrder(argv[++i]);
            if (options->writeOptions == 0) {
                usage();
                return false;
            }
        } else if (std::strcmp(argv[i], "--vm") == 0 && i + 1 < argc) {
            char *end = nullptr;
            options->vm = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0') {
                usage();
                return false;
            }
        } else if (std::strcmp(argv[i], "--meta") == 0) {
            options->meta = true;
        } else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) {
            options->compareWith = argv[++i];
        } else {
            usage();
            return false;
        }
    }
    bool writing = options->writePath != nullptr;
    if (i >= argc || writing != (options->writeOptions != 0) || (writing && i + 1 != argc)) {
        usage();
        return false;
    }
    options->firstFile = i;
    return true;
}

// Opens a file as the viewer does; on failure the conditions of the last attempt stay on the stack.
CONDITION openLikeViewer(const char *path, DCM_OBJECT **object)
{
    if (DCM_OpenFile(path, headerlessOptions, object) == DCM_NORMAL) return DCM_NORMAL;
    COND_PopCondition(TRUE);
    return DCM_OpenFile(path, part10Options, object);
}

// Opens a file as the viewer does; false (after saying so and printing the
// conditions) when it cannot be read.
bool openToRead(const char *path, DCM_OBJECT **object)
{
    if (openLikeViewer(path, object) == DCM_NORMAL) return true;
    std::fprintf(stderr, "kajdump: cannot read %s\n", path);
    COND_DumpConditions();
    return false;
}

// Prints the file meta record of a Part 10 object; false (after the conditions) when it has none.
bool printFileMeta(DCM_OBJECT **object, const char *path)
{
    DCM_FILE_META *meta = nullptr;
    if (DCM_GetFileMeta(object, &meta) != DCM_NORMAL) {
        std::fprintf(stderr, "kajdump: no file meta information in %s\n", path);
        COND_DumpConditions();
        return false;
    }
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
    DCM_FreeFileMeta(&meta);
    return true;
}

struct ElementPair {
    DCM_ELEMENT *first;
    DCM_ELEMENT *second;
};

void collectPair(DCM_ELEMENT *first, DCM_ELEMENT *second, void *ctx)
{
    static_cast<std::vector<ElementPair> *>(ctx)->push_back({first, second});
}

// A value held in the object is compared in memory; a value left in the file is
// read back in chunks. Reading moves the objects' list cursors, so this runs only
// after the comparison walk is over.
bool sameValue(DCM_OBJECT **a, DCM_OBJECT **b, const DCM_ELEMENT &first, const DCM_ELEMENT &second)
{
    if (first.representation != second.representation || first.length != second.length) return false;
    // An undefined length bounds no bytes in memory: such a value is read back like one in a file.
    if (first.d.ot != nullptr && second.d.ot != nullptr && first.length != 0xFFFFFFFFu)
        return std::memcmp(first.d.ot, second.d.ot, first.length) == 0;
    constexpr U32 chunk = 65536;
    std::vector<unsigned char> bufferA(chunk), bufferB(chunk);
    DCM_ELEMENT requestA = first, requestB = second;
    requestA.length = requestB.length = chunk;
    requestA.d.ot = bufferA.data();
    requestB.d.ot = bufferB.data();
    void *positionA = nullptr, *positionB = nullptr;
    for (;;) {
        U32 lengthA = 0, lengthB = 0;
        CONDITION condA = DCM_GetElementValue(a, &requestA, &lengthA, &positionA);
        CONDITION condB = DCM_GetElementValue(b, &requestB, &lengthB, &positionB);
        bool readable = (condA == DCM_NORMAL || condA == DCM_GETINCOMPLETE) &&
                        (condB == DCM_NORMAL || condB == DCM_GETINCOMPLETE);
        if (!readable) {
            COND_PopCondition(TRUE);
            return false;
        }
        if (lengthA != lengthB || std::memcmp(bufferA.data(), bufferB.data(), lengthA) != 0) return false;
        if (condA == DCM_NORMAL || condB == DCM_NORMAL) return condA == condB;
    }
}

std::string describeValue(const DCM_ELEMENT *e)
{
    if (e == nullptr) return "absent";
    char text[96];
    if (e->representation == DCM_SQ) {
        LST_HEAD *items = e->d.sq;
        std::snprintf(text, sizeof text, "sequence of %u items", items != nullptr ? LST_Count(&items) : 0u);
        return text;
    }
    if (e->d.ot != nullptr && e->length > 0 && e->length <= 32) {
        std::string numbers;
        auto list = [&](auto *values, size_t size, const char *format) {
            for (size_t i = 0; i < e->length / size; i++) {
                std::snprintf(text, sizeof text, format, values[i]);
                numbers += (i > 0 ? " " : "") + std::string(text);
            }
        };
        switch (e->representation) {
        case DCM_US: list(e->d.us, 2, "%u"); break;
        case DCM_SS: list(e->d.ss, 2, "%d"); break;
        case DCM_UL: list(e->d.ul, 4, "%u"); break;
        case DCM_SL: list(e->d.sl, 4, "%d"); break;
        default: break;
        }
        if (!numbers.empty()) return numbers;
    }
    if (e->d.ot == nullptr || !DCM_IsString(e->representation)) {
        std::snprintf(text, sizeof text, "%u bytes", e->length);
        return text;
    }
    std::string value = "[";
    for (U32 i = 0; i < e->length && i < 64; i++) {
        unsigned char c = static_cast<unsigned char>(e->d.string[i]);
        value += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    return value + (e->length > 64 ? "...]" : "]");
}

void printDifference(const std::string &path, const DCM_ELEMENT *first, const DCM_ELEMENT *second)
{
    const DCM_ELEMENT *e = first != nullptr ? first : second;
    std::printf("%s%04x %04x //%s//\n", path.c_str(), unsigned(DCM_TAG_GROUP(e->tag)), unsigned(DCM_TAG_ELEMENT(e->tag)),
                e->description);
    std::printf("  < %s\n  > %s\n", describeValue(first).c_str(), describeValue(second).c_str());
}

int compareObjects(DCM_OBJECT **a, DCM_OBJECT **b, const std::string &path);

// Items are paired in order; the elements of each pair are compared as objects.
int compareSequences(DCM_ELEMENT *first, DCM_ELEMENT *second, const std::string &path)
{
    int differences = 0;
    LST_HEAD *listA = first->d.sq, *listB = second->d.sq;
    auto *itemA = static_cast<DCM_SEQUENCE_ITEM *>(listA != nullptr ? LST_Head(&listA) : nullptr);
    auto *itemB = static_cast<DCM_SEQUENCE_ITEM *>(listB != nullptr ? LST_Head(&listB) : nullptr);
    if (itemA != nullptr) LST_Position(&listA, itemA);
    if (itemB != nullptr) LST_Position(&listB, itemB);
    char tag[32];
    std::snprintf(tag, sizeof tag, "%04x %04x", unsigned(DCM_TAG_GROUP(first->tag)),
                  unsigned(DCM_TAG_ELEMENT(first->tag)));
    for (int index = 1; itemA != nullptr || itemB != nullptr; index++) {
        std::string itemPath = path + tag + " [" + std::to_string(index) + "] ";
        if (itemA != nullptr && itemB != nullptr) {
            differences += compareObjects(&itemA->object, &itemB->object, itemPath);
        } else {
            std::printf("%s//item//\n  < %s\n  > %s\n", itemPath.c_str(), itemA != nullptr ? "present" : "absent",
                        itemB != nullptr ? "present" : "absent");
            differences++;
        }
        if (itemA != nullptr) itemA = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(&listA));
        if (itemB != nullptr) itemB = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(&listB));
    }
    return differences;
}

// Prints every element that one object lacks or holds with another value; returns their count.
int compareObjects(DCM_OBJECT **a, DCM_OBJECT **b, const std::string &path)
{
    std::vector<ElementPair> pairs;
    DCM_CompareAttributes(a, b, collectPair, &pairs);
    int differences = 0;
    for (const ElementPair &pair : pairs) {
        if (pair.first != nullptr && pair.second != nullptr && pair.first->representation == DCM_SQ &&
            pair.second->representation == DCM_SQ) {
            differences += compareSequences(pair.first, pair.second, path);
        } else if (pair.first == nullptr || pair.second == nullptr || !sameValue(a, b, *pair.first, *pair.second)) {
            printDifference(path, pair.first, pair.second);
            differences++;
        }
    }
    return differences;
}

// Prints the elements in which the object differs from the other file (< this file, > the other).
bool compareWithFile(DCM_OBJECT **object, const char *path, const char *otherPath)
{
    DCM_OBJECT *other = nullptr;
    if (!openToRead(otherPath, &other))
        return false;
    std::printf("Comparing %s with %s\n", path, otherPath);
    int differences = compareObjects(object, &other, "");
    std::printf("%d elements differ\n", differences);
    DCM_CloseObject(&other);
    return true;
}

// Prints the object's dump, meta record or differences; false (after printing the
// conditions) when a file cannot be read.
bool dumpFile(const char *path, const Options &options)
{
    DCM_OBJECT *object = nullptr;
    if (!openToRead(path, &object))
        return false;
    bool done = true;
    if (options.compareWith != nullptr)
        done = compareWithFile(&object, path, options.compareWith);
    else if (options.meta)
        done = printFileMeta(&object, path);
    else
        DCM_DumpElements(&object, options.vm);
    DCM_CloseObject(&object);
    COND_PopCondition(TRUE);
    return done;
}

// Writes the object of path to the --write file in the --order encoding; false
// (after printing the conditions) when it cannot be read or written.
bool writeCopy(const char *path, const Options &options)
{
    DCM_OBJECT *object = nullptr;
    if (!openToRead(path, &object))
        return false;
    bool written = DCM_WriteFile(&object, options.writeOptions, options.writePath) == DCM_NORMAL;
    if (!written) {
        std::fprintf(stderr, "kajdump: cannot write %s\n", options.writePath);
        COND_DumpConditions();
    }
    DCM_CloseObject(&object);
    COND_PopCondition(TRUE);
    return written;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) return 2;
    if (options.debug) DCM_Debug(TRUE);
    if (options.writePath != nullptr) return writeCopy(argv[options.firstFile], options) ? 0 : 1;
    bool allRead = true;
    for (int i = options.firstFile; i < argc; i++) {
        std::fflush(stdout);
        if (!dumpFile(argv[i], options)) allRead = false;
    }
    return allRead ? 0 : 1;
}
