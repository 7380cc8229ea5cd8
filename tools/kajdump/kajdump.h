// kajdump's parts: its options, the opening of a file in every encoding the
// library reads, and what it does with an object (dump, tree, meta, compare, write).
#ifndef KAJDUMP_H
#define KAJDUMP_H

#include <cstdio>
#include <memory>

#include "dicom.h"
#include "condition.h"
#include "lst.h"
#include "dicom_objects.h"

namespace kajdump {

// Exit statuses: 0 done, 1 a file could not be read or written (or, for
// --compare, the files differ), 2 a usage error (or, for --compare, trouble).
constexpr int exitDone = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

enum class Mode { dump, tree, meta, compare, write, help, version };

struct Options {
    Mode mode = Mode::dump;
    bool debug = false;
    bool meta = false;                 // --meta; with --compare it narrows the comparison to group 0002
    long vm = 1;                       // --vm: values of each number the dump prints
    unsigned long order = 0;           // --order: the option word to write with, or to read with alone
    const char *orderName = nullptr;   // --order's argument
    const char *compareWith = nullptr; // --compare: the first of the two files
    const char *writePath = nullptr;   // --write: the file to write
    int firstFile = 0;                 // index in argv of the first file name
};

// Fills options from the command line; false (after the usage lines on stderr) when it is not understood.
bool parseOptions(int argc, char **argv, Options *options);
void printUsage(FILE *stream);
void printHelp();

// A stream that stands in for a file while the object is open; see open.cpp.
class SplicedStream;

// An object read from a file, and the stream it may still read its values through.
class OpenedFile {
public:
    OpenedFile();
    ~OpenedFile();
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;
    DCM_OBJECT **object() { return &object_; }

private:
    friend bool openToRead(const char *path, const Options &options, OpenedFile *file);
    DCM_OBJECT *object_ = nullptr;
    std::unique_ptr<SplicedStream> stream_;
};

// Opens path as the viewer does and then in the further encodings the library
// reads (or only in the --order encoding); false, after printing the reason and
// the conditions of the attempt that best fits the file, when none reads it.
bool openToRead(const char *path, const Options &options, OpenedFile *file);

// Prints the file meta record; false (after the conditions) when the object has none.
bool printFileMeta(DCM_OBJECT **object, const char *path);
// Prints one element per line: tag, VR, length, name and value, items indented.
void printTree(DCM_OBJECT **object);
// Prints the elements in which the two files differ; returns the exit status of cmp's convention.
int compareFiles(const char *first, const char *second, const Options &options);
// Writes the file in the --order encoding through a temporary file (onto a link or a
// device through the library, which keeps them); false after the reason.
bool writeCopy(const char *path, const Options &options);

} // namespace kajdump

#endif
