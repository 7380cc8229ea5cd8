// kajdump: opens DICOM files the way the Java viewer does (headerless implicit
// little endian first, then Part 10) and prints each object's dump, or writes one
// file out again in a chosen encoding.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "condition.h"
#include "dicom_objects.h"

namespace {

// The viewer's two attempts: a headerless implicit little endian stream, then a Part 10 file.
constexpr unsigned long headerlessOptions = DCM_ORDERLITTLE | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR;
constexpr unsigned long part10Options = DCM_PART10HEADER | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR;

struct Options {
    bool debug = false;
    long vm = 1;
    int firstFile = 0;  // index in argv of the first file name
    const char *writePath = nullptr;  // --write: the file to write instead of dumping
    unsigned long writeOptions = 0;   // --order: the export option word
};

void usage()
{
    std::fprintf(stderr, "usage: kajdump [--debug] [--vm N] FILE...\n"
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

// Prints the object's dump; false (after printing the conditions) when the file cannot be read.
bool dumpFile(const char *path, const Options &options)
{
    DCM_OBJECT *object = nullptr;
    if (openLikeViewer(path, &object) != DCM_NORMAL) {
        std::fprintf(stderr, "kajdump: cannot read %s\n", path);
        COND_DumpConditions();
        return false;
    }
    DCM_DumpElements(&object, options.vm);
    DCM_CloseObject(&object);
    COND_PopCondition(TRUE);
    return true;
}

// Writes the object of path to the --write file in the --order encoding; false
// (after printing the conditions) when it cannot be read or written.
bool writeCopy(const char *path, const Options &options)
{
    DCM_OBJECT *object = nullptr;
    if (openLikeViewer(path, &object) != DCM_NORMAL) {
        std::fprintf(stderr, "kajdump: cannot read %s\n", path);
        COND_DumpConditions();
        return false;
    }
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
