/* UID generation from the counter file named by UIDFILE (root, device, serial
 * and one counter per kind) and the registry of well-known UIDs. */
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "condition.h"
#include "dicom_uids.h"
#include "replacement.h"

namespace {

constexpr size_t lineLimit = 120;  // fgets reads at most 119 characters a line
constexpr size_t rootLimit = sizeof(UID_BLOCK::root) - 1;

// Fixed by the first call that finds UIDFILE defined. Threads may make that
// call together, and a failed one must leave the next free to try, so the name
// is decided under a mutex; once set it is only read.
char uidFile[1024];
std::mutex uidFileLock;

// Each thread reads and writes the counter file through its own work areas;
// the file's lock makes threads, like processes, take turns on the file.
thread_local UID_BLOCK readBlock;
thread_local UID_BLOCK writeBlock;

struct Keyword {
    const char *word;
    U32 UID_BLOCK::*field;
};

// Written in this order, after the ROOT line.
constexpr Keyword keywordTable[] = {
    {"PATIENT", &UID_BLOCK::patient},
    {"VISIT", &UID_BLOCK::visit},
    {"STUDY", &UID_BLOCK::study},
    {"SERIES", &UID_BLOCK::series},
    {"IMAGE", &UID_BLOCK::image},
    {"RESULTS", &UID_BLOCK::results},
    {"INTERPRETATION", &UID_BLOCK::interpretation},
    {"PRINTER", &UID_BLOCK::printer},
    {"DEVICE", &UID_BLOCK::deviceType},
    {"SERIAL", &UID_BLOCK::serialNumber},
    {"STUDYCOMPONENT", &UID_BLOCK::studyComponent},
    {"STORAGECOMMITTRANSACTION", &UID_BLOCK::storageCommitTransaction},
};

const UID_DESCRIPTION table[] = {
    {UID_CLASS_K_IMPLEMENTATION, "1.2.840.908172.7.5.2001.4.6.1", "Implementation Class UID", "HOL"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.1.1", "Verification SOP Class", "NEMA"},
    {UID_CLASS_K_TRANSFERSYNTAX, "1.2.840.10008.1.2", "Implicit Little-Endian Transfer Syntax", "NEMA"},
    {UID_CLASS_K_TRANSFERSYNTAX, "1.2.840.10008.1.2.1", "Explicit Little-Endian Transfer Syntax", "NEMA"},
    {UID_CLASS_K_TRANSFERSYNTAX, "1.2.840.10008.1.2.2", "Explicit Big-Endian Transfer Syntax", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.1.20.1", "Storage Commitment Push Model SOP Class", "NEMA"},
    {UID_CLASS_K_WELLKNOWNUID, "1.2.840.10008.1.20.1.1", "Storage Commitment Push Model SOP Instance", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.1.20.2", "Storage Commitment Pull Model SOP Class", "NEMA"},
    {UID_CLASS_K_WELLKNOWNUID, "1.2.840.10008.1.20.2.1", "Storage Commitment Pull Model SOP Instance", "NEMA"},
    {UID_CLASS_K_APPLICATIONCONTEXT, "1.2.840.10008.3.1.1.1", "Application Context Name", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.3.1.2.1.1", "Detached Patient Management SOP Class", "NEMA"},
    {UID_CLASS_K_METASOPCLASS, "1.2.840.10008.3.1.2.1.4", "Detached Patient Management Meta SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.3.1.2.2.1", "Detached Visit Management SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.3.1.2.3.1", "Detached Study Management SOP Class", "NEMA"},
    {UID_CLASS_K_METASOPCLASS, "1.2.840.10008.3.1.2.5.5", "Detached Study Management Meta SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.3.1.2.3.2", "Detached Study Component SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.3.1.2.5.1", "Detached Results Management SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.3.1.2.5.4", "Detached Results Management Meta SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.3.1.2.6.1", "Detached Interpretation Management SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.1.1", "Basic Film Session SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.1.2", "Basic Film Box SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.1.4", "Basic Greyscale Image Box SOP Class", "NEMA"},
    {UID_CLASS_K_METASOPCLASS, "1.2.840.10008.5.1.1.9", "Basic Greyscale Print Management Meta SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.1.14", "Print Job Box SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.1.15", "Basic Annotation Box SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.1.16", "Printer SOP Class", "NEMA"},
    {UID_CLASS_K_WELLKNOWNUID, "1.2.840.10008.5.1.1.17", "Printer SOP Instance", "NEMA"},
    {UID_CLASS_K_METASOPCLASS, "1.2.840.10008.5.1.1.18", "Basic Color Print Management Meta SOP Class", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.1", "Computed Radiography Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.2", "CT Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.3", "US Multi-Frame Image Store (1993-Ret)", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.3.1", "US Multi-Frame Image Store", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.4", "MR Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.20", "NM Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.6", "US Image Storage (1993-Ret)", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.6.1", "US Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.7", "Secondary Capture Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.8", "Standalone Overlay Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.9", "Standalone Curve Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.9.1", "Waveform Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.9.1.1", "ECG Waveform Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.12.1", "XRAY Angiographic Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.12.2", "XRAY Radiofluoroscopic Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.128", "Positron Emission Tomography Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.129", "Standalone PET Curve Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.481.1", "RT Image Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.481.2", "RT Dose Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.481.3", "RT Structure Set Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.1.481.5", "RT Plan Storage", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.1.1", "Patient Root Query/Retrieve Information Model-FIND", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.1.2", "Patient Root Query/Retrieve Information Model-MOVE", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.1.3", "Patient Root Query/Retrieve Information Model-GET", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.2.1", "Study Root Query/Retrieve Information Model-FIND", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.2.2", "Study Root Query/Retrieve Information Model-MOVE", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.2.3", "Study Root Query/Retrieve Information Model-GET", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.3.1", "Patient/Study Only Query/Retrieve Information Model-FIND", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.3.2", "Patient/Study Only Query/Retrieve Information Model-MOVE", "NEMA"},
    {UID_CLASS_K_SOPCLASS, "1.2.840.10008.5.1.4.1.2.3.3", "Patient/Study Only Query/Retrieve Information Model-GET", "NEMA"},
};

// Holds the counter file's advisory lock from before it is read until after
// it is rewritten, so that concurrent generators take turns.
struct CounterFileLock {
    int fd = -1;
    ~CounterFileLock()
    {
        if (fd >= 0)
            close(fd);
    }
};

CONDITION getUIDFile()
{
    std::lock_guard<std::mutex> hold(uidFileLock);
    if (uidFile[0] != '\0')
        return UID_NORMAL;
    const char *name = getenv("UIDFILE");
    if (name == nullptr)
        return COND_PushCondition(UID_NOUIDFILENAME, UID_Message(UID_NOUIDFILENAME));
    strncpy(uidFile, name, sizeof uidFile - 1);
    uidFile[sizeof uidFile - 1] = '\0';
    return UID_NORMAL;
}

// A rewrite replaces the file by renaming a new one over it, so the lock is
// only good once the locked descriptor is still the file that the name
// shows. Without a file or without lock support the caller goes on unlocked
// and the read reports what is wrong.
void lockUIDFile(CounterFileLock *lock)
{
    for (;;) {
        int fd = open(uidFile, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        int locked;
        do
            locked = flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            close(fd);
            return;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(uidFile, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            lock->fd = fd;
            return;
        }
        close(fd);
    }
}

// Reads the number after the keyword as "%ld" would. The value must fit the
// 32-bit field: negative values are what the signed rewrite makes of counters
// beyond 2^31 - 1.
bool parseNumber(const char *text, U32 *value)
{
    char *end;
    errno = 0;
    long number = strtol(text, &end, 10);
    if (end == text || errno == ERANGE || number < INT32_MIN || number > (long)UINT32_MAX)
        return false;
    *value = (U32)number;
    return true;
}

CONDITION parseLine(const char *line, UID_BLOCK *block)
{
    char word[lineLimit];
    int wordEnd = 0;
    if (sscanf(line, "%119s%n", word, &wordEnd) != 1)
        return UID_NORMAL;
    const char *rest = line + wordEnd;
    if (strcmp(word, "ROOT") == 0) {
        char root[lineLimit];
        // A root longer than the field is refused rather than cut.
        if (sscanf(rest, "%119s", root) != 1 || strlen(root) > rootLimit)
            return COND_PushCondition(UID_ILLEGALROOT, UID_Message(UID_ILLEGALROOT), line);
        strcpy(block->root, root);
        return UID_NORMAL;
    }
    for (const Keyword &keyword : keywordTable) {
        if (strcmp(word, keyword.word) == 0) {
            if (!parseNumber(rest, &(block->*keyword.field)))
                return COND_PushCondition(UID_ILLEGALNUMERIC, UID_Message(UID_ILLEGALNUMERIC), line);
            break;
        }
    }
    return UID_NORMAL;
}

CONDITION readUIDFile(UID_BLOCK *block, CounterFileLock *lock)
{
    CONDITION cond = getUIDFile();
    if (cond != UID_NORMAL)
        return cond;
    lockUIDFile(lock);

    readBlock = UID_BLOCK{};
    FILE *file = fopen(uidFile, "r");
    if (file == nullptr)
        return COND_PushCondition(UID_FILEOPENFAILURE, UID_Message(UID_FILEOPENFAILURE), uidFile);
    char line[lineLimit];
    while (cond == UID_NORMAL && fgets(line, sizeof line, file) != nullptr)
        cond = parseLine(line, &readBlock);
    fclose(file);
    if (cond != UID_NORMAL)
        return cond;

    if (readBlock.deviceType == 0)
        return COND_PushCondition(UID_NODEVICETYPE, UID_Message(UID_NODEVICETYPE), uidFile);
    if (readBlock.root[0] == '\0')
        return COND_PushCondition(UID_NOROOT, UID_Message(UID_NOROOT), uidFile);
    *block = readBlock;
    return UID_NORMAL;
}

// The new contents go to a file of an unpredictable name beside the old one
// that is renamed over it, so a failure at any point leaves the old file whole
// and a link planted in the directory is never written through. A file that
// may not be written is refused as truncating it would be, and the new file
// keeps the old one's permissions.
CONDITION writeUIDFile(UID_BLOCK *block)
{
    CONDITION cond = getUIDFile();
    if (cond != UID_NORMAL)
        return cond;
    writeBlock = *block;

    struct stat old;
    bool exists = false;
    int probe = open(uidFile, O_WRONLY | O_CLOEXEC);
    if (probe >= 0) {
        exists = fstat(probe, &old) == 0;
        close(probe);
    } else if (errno != ENOENT) {
        return COND_PushCondition(UID_FILECREATEFAILURE, UID_Message(UID_FILECREATEFAILURE), uidFile);
    }

    // ROOT and twelve lines of at most 46 characters each.
    char text[sizeof writeBlock.root + 8 + std::size(keywordTable) * 48];
    int length = snprintf(text, sizeof text, "ROOT %s\n", writeBlock.root);
    for (const Keyword &keyword : keywordTable) {
        // a cut line would move the next one past the buffer's end
        if (length < 0 || (size_t)length >= sizeof text)
            return COND_PushCondition(UID_FILECREATEFAILURE, UID_Message(UID_FILECREATEFAILURE), uidFile);
        length += snprintf(text + length, sizeof text - length, "%s %20d\n", keyword.word,
                           (int)(writeBlock.*keyword.field));
    }
    if (length < 0 || (size_t)length >= sizeof text)
        return COND_PushCondition(UID_FILECREATEFAILURE, UID_Message(UID_FILECREATEFAILURE), uidFile);

    Replacement replacement;
    // Private until it has the old file's permissions, which are given before
    // anything is written.
    if (!beginReplacement(uidFile, exists ? 0600 : 0666, &replacement))
        return COND_PushCondition(UID_FILECREATEFAILURE, UID_Message(UID_FILECREATEFAILURE), uidFile);
    if (exists)
        fchmod(replacement.fd, old.st_mode & 07777);
    if (!writeAll(replacement.fd, text, (size_t)length))
        abandonReplacement(&replacement);
    else if (commitReplacement(&replacement, true))
        return UID_NORMAL;
    return COND_PushCondition(UID_FILECREATEFAILURE, UID_Message(UID_FILECREATEFAILURE), uidFile);
}

// The counter of each kind; UID_DEVICE and unknown kinds have none.
U32 *counterOf(UID_BLOCK *block, UID_TYPE type)
{
    switch (type) {
    case UID_PATIENT: return &block->patient;
    case UID_VISIT: return &block->visit;
    case UID_STUDY: return &block->study;
    case UID_SERIES: return &block->series;
    case UID_IMAGE: return &block->image;
    case UID_RESULTS: return &block->results;
    case UID_INTERPRETATION: return &block->interpretation;
    case UID_PRINTER: return &block->printer;
    case UID_STUDYCOMPONENT: return &block->studyComponent;
    case UID_STORAGECOMMITTRANSACTION: return &block->storageCommitTransaction;
    default: return nullptr;
    }
}

CONDITION generateFailed()
{
    return COND_PushCondition(UID_GENERATEFAILED, UID_Message(UID_GENERATEFAILED));
}

}  // namespace

CONDITION UID_NewUID(UID_TYPE type, char *uid)
{
    if (uid == nullptr)
        return generateFailed();
    UID_BLOCK block;
    CounterFileLock lock;
    if (readUIDFile(&block, &lock) != UID_NORMAL)
        return generateFailed();

    if (U32 *counter = counterOf(&block, type)) {
        ++*counter;
        sprintf(uid, "%s.%-ld.%-ld.%-d.%-ld", block.root, (long)block.deviceType,
                (long)block.serialNumber, (int)type, (long)*counter);
    } else if (type == UID_DEVICE) {
        sprintf(uid, "%s.%-ld.%-ld", block.root, (long)block.deviceType, (long)block.serialNumber);
    }

    if (type != UID_DEVICE && writeUIDFile(&block) != UID_NORMAL)
        return generateFailed();
    return UID_NORMAL;
}

CONDITION UID_NewNumber(UID_TYPE type, unsigned long *value)
{
    if (value == nullptr)
        return generateFailed();
    UID_BLOCK block;
    CounterFileLock lock;
    if (readUIDFile(&block, &lock) != UID_NORMAL)
        return generateFailed();

    if (type == UID_PATIENT || type == UID_STUDY || type == UID_SERIES) {
        U32 *counter = counterOf(&block, type);
        *value = ++*counter;
    }

    if (writeUIDFile(&block) != UID_NORMAL)
        return generateFailed();
    return UID_NORMAL;
}

CONDITION UID_Lookup(const char *UID, UID_DESCRIPTION *description)
{
    if (UID != nullptr && description != nullptr) {
        for (const UID_DESCRIPTION &row : table) {
            if (strcmp(UID, row.UID) == 0) {
                *description = row;
                return UID_NORMAL;
            }
        }
    }
    const char *given = UID != nullptr ? UID : "";
    if (description != nullptr) {
        strncpy(description->UID, given, sizeof description->UID - 1);
        description->UID[sizeof description->UID - 1] = '\0';
        strcpy(description->description, "UID Not Found");
        strcpy(description->originator, "NONE");
    }
    return COND_PushCondition(UID_UIDNOTFOUND, UID_Message(UID_UIDNOTFOUND), given, "UID_Lookup");
}

void UID_ScanDictionary(void (*callback)(const UID_DESCRIPTION *row, void *ctx), void *ctx)
{
    if (callback == nullptr)
        return;
    for (const UID_DESCRIPTION &row : table)
        callback(&row, ctx);
}
