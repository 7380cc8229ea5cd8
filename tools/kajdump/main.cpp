// kajdump: opens DICOM files the way the Java viewer does, and in the further
// encodings the library reads, and prints each object's dump, tree or meta
// record, compares two files, or writes one out again in a chosen encoding.
#include "kajdump.h"

using namespace kajdump;

namespace {

// Prints the object's dump, tree or meta record; false when the file cannot be read.
bool printFile(const char *path, const Options &options)
{
    OpenedFile file;
    if (!openToRead(path, options, &file)) return false;
    switch (options.mode) {
    case Mode::tree: printTree(file.object()); return true;
    case Mode::meta: return printFileMeta(file.object(), path);
    default: DCM_DumpElements(file.object(), options.vm); return true;
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) return exitUsage;
    if (options.debug) DCM_Debug(TRUE);
    switch (options.mode) {
    case Mode::help: printHelp(); return exitDone;
    case Mode::version: std::printf("kajdump " KAJ_VERSION "\n"); return exitDone;
    case Mode::compare: return compareFiles(options.compareWith, argv[options.firstFile], options);
    case Mode::write: return writeCopy(argv[options.firstFile], options) ? exitDone : exitFailed;
    default: break;
    }
    bool allRead = true;
    for (int i = options.firstFile; i < argc; i++) {
        std::fflush(stdout);
        if (!printFile(argv[i], options)) allRead = false;
    }
    return allRead ? exitDone : exitFailed;
}
