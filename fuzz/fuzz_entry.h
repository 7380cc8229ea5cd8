// The three decoding entry points driven by outside bytes, and what a reader does
// with a decoded object (every value read back, the object written out again);
// shared by the fuzz targets and the tests that replay kept inputs and real files.
#ifndef KAJ_FUZZ_ENTRY_H
#define KAJ_FUZZ_ENTRY_H

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "lst.h"

namespace fuzzentry {

// The option byte in front of import and stream inputs: the selector in the low
// three bits (0, 6 and 7 included, so the rejection and host-order paths run too),
// then one flag per bit.
inline unsigned long optionsFromByte(uint8_t b)
{
    unsigned long opt = b & 0x07u;
    if (b & 0x08) opt |= DCM_NORMALIZETEXT;
    if (b & 0x10) opt |= DCM_DROPGROUPLENGTHS;
    if (b & 0x20) opt |= DCM_PART10HEADER;
    if (b & 0x40) opt |= DCM_TAKESTREAMVR;
    if (b & 0x80) opt |= DCM_UNLINKONCLOSE;
    return opt;
}

// Deeper nesting than any real file has; the walk stops there rather than trusting
// the decoder's own bound, so a missing bound shows as a decoder crash, not ours.
constexpr int walkDepthLimit = 64;
constexpr DCM_TAG pixelDataTag = DCM_MAKETAG(0x7FE0, 0x0010);

// The tags of an object in its own order, taken from its group and element lists
// by their links (the value routines below move the lists' cursors).
struct TagList {
    DCM_TAG *tags = nullptr;
    size_t count = 0;

    explicit TagList(DCM_OBJECT *object)
    {
        LST_HEAD *groups = object ? object->groupList : nullptr;
        size_t capacity = 0;
        for (LST_NODE *g = groups ? groups->head : nullptr; g; g = g->next) {
            LST_HEAD *elements = reinterpret_cast<DCM_GROUP_ITEM *>(g)->elementList;
            for (LST_NODE *e = elements ? elements->head : nullptr; e; e = e->next) {
                if (count == capacity) {
                    capacity = capacity ? capacity * 2 : 64;
                    DCM_TAG *grown = static_cast<DCM_TAG *>(realloc(tags, capacity * sizeof(DCM_TAG)));
                    if (!grown) return;
                    tags = grown;
                }
                tags[count++] = reinterpret_cast<DCM_ELEMENT_ITEM *>(e)->element.tag;
            }
        }
    }
    ~TagList() { free(tags); }
    TagList(const TagList &) = delete;
    TagList &operator=(const TagList &) = delete;
};

// Touches every byte a caller was told it may read, so a record whose length and
// address disagree is a sanitizer report.
inline unsigned char touch(const void *data, U32 length)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    unsigned char sum = 0;
    for (U32 i = 0; i < length; i++) sum ^= bytes[i];
    return sum;
}

struct FragmentCheck {
    U32 bufferSize;
    int calls;
    int lastCalls;
    unsigned char checksum;
};

inline CONDITION checkFragment(void *buffer, U32 length, int frameIndex, int startsFrame, int lastCall, void *ctx)
{
    FragmentCheck *check = static_cast<FragmentCheck *>(ctx);
    // The first call hands over the offset table, which need not fit the buffer.
    if (check->calls > 0 && length > check->bufferSize) abort();
    if (frameIndex < 0 || (startsFrame != 0 && startsFrame != 1) || (lastCall != 0 && lastCall != 1)) abort();
    if (check->lastCalls) abort();  // nothing may follow the final call
    // Touch every byte handed over, so a table shorter than its length is a report.
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    check->checksum ^= touch(bytes, length);
    check->calls++;
    check->lastCalls += lastCall;
    return DCM_NORMAL;
}

// The bytes of a record a visitor may read through its address: none without one,
// none when the length is undefined (that bounds nothing), none in a sequence.
inline U32 readableThroughAddress(const DCM_ELEMENT *e)
{
    if (e == nullptr || e->d.ot == nullptr || e->length == 0xFFFFFFFF || e->representation == DCM_SQ) return 0;
    return e->length;
}

// Reads one value as a caller does: in pieces with DCM_GetElementValue until DCM_NORMAL
// (or a failure; a value of undefined length ends in one where its bytes end), then
// pieces at offsets with DCM_GetElementValueOffset. Neither may hand over more than asked.
inline void readValue(DCM_OBJECT **object, const DCM_ELEMENT &stored)
{
    static unsigned char buffer[4096 + 16];
    const U32 piece = stored.length <= 4096 ? 61 : 4096;
    DCM_ELEMENT request = stored;
    request.d.ot = buffer;
    request.length = piece;
    void *position = nullptr;
    uint64_t total = 0;
    for (int calls = 0; calls < 4096; calls++) {
        U32 returned = 0;
        CONDITION cond = DCM_GetElementValue(object, &request, &returned, &position);
        if (returned > piece) abort();
        if (cond != DCM_NORMAL && cond != DCM_GETINCOMPLETE) break;
        total += returned;
        if (cond == DCM_NORMAL) break;
    }
    if (total > stored.length) abort();

    const U32 tail = stored.length < 8 ? stored.length : 8;
    request.length = tail;
    U32 offsets[] = {0, stored.length - tail, static_cast<U32>(total), static_cast<U32>(total / 2)};
    for (U32 offset : offsets) (void)DCM_GetElementValueOffset(object, &request, offset);
}

inline CONDITION touchScanned(DCM_ELEMENT *element, void *ctx)
{
    *static_cast<unsigned char *>(ctx) ^= touch(element->d.ot, readableThroughAddress(element));
    return DCM_NORMAL;
}

inline void touchCompared(DCM_ELEMENT *first, DCM_ELEMENT *second, void *ctx)
{
    unsigned char *sum = static_cast<unsigned char *>(ctx);
    if (first) *sum ^= touch(first->d.ot, readableThroughAddress(first));
    if (second) *sum ^= touch(second->d.ot, readableThroughAddress(second));
}

// The scan copying the pixel data and one other element into small buffers and
// handing the rest to a visitor, then the object compared with itself.
inline void scanAndCompare(DCM_OBJECT **object, const TagList &list)
{
    static unsigned char pixels[97], other[13];
    static S32 flags;
    DCM_FLAGGED_ELEMENT wanted[2] = {};
    wanted[0].e.tag = pixelDataTag;
    wanted[0].e.length = sizeof pixels;
    wanted[0].e.d.ot = pixels;
    wanted[0].flagAddress = &flags;
    wanted[1].e.tag = list.count ? list.tags[list.count / 2] : 0;
    wanted[1].e.representation = DCM_OB;
    wanted[1].e.length = sizeof other;
    wanted[1].e.d.ot = other;
    unsigned char sum = 0;
    (void)DCM_ScanParseObject(object, nullptr, 0, wanted, 2, touchScanned, &sum);
    (void)DCM_CompareAttributes(object, object, touchCompared, &sum);
}

inline void walkObject(DCM_OBJECT **object, int depth)
{
    if (depth > walkDepthLimit) return;
    TagList list(*object);
    unsigned long size = 0;
    (void)DCM_GetObjectSize(object, &size);
    scanAndCompare(object, list);

    for (size_t i = 0; i < list.count; i++) {
        DCM_ELEMENT stored;
        if (DCM_GetElement(object, list.tags[i], &stored) != DCM_NORMAL) continue;
        U32 elementSize = 0;
        (void)DCM_GetElementSize(object, list.tags[i], &elementSize);
        if (stored.representation == DCM_SQ) {
            LST_HEAD *items = nullptr;
            if (DCM_GetSequenceList(object, stored.tag, &items) != DCM_NORMAL || !items) continue;
            // Follow the links directly: the item walks below move the lists' cursors.
            for (LST_NODE *node = items->head; node; node = node->next) {
                DCM_SEQUENCE_ITEM *item = reinterpret_cast<DCM_SEQUENCE_ITEM *>(node);
                walkObject(&item->object, depth + 1);
            }
            DCM_OBJECT *found = nullptr;
            (void)DCM_GetSequenceByOffset(object, stored.tag, 0, &found);
            continue;
        }
        readValue(object, stored);
        if (stored.tag == pixelDataTag) {
            static unsigned char buffer[37];
            FragmentCheck check = {sizeof buffer, 0, 0, 0};
            if (DCM_GetCompressedValue(object, stored.tag, buffer, sizeof buffer, checkFragment, &check) == DCM_NORMAL &&
                    check.lastCalls != 1)
                abort();
            if (!*object) break;  // a failed fragment read released the object
        }
    }
}

inline CONDITION countExported(void *, U32 length, int, void *ctx)
{
    *static_cast<unsigned long *>(ctx) += length;
    return DCM_NORMAL;
}

// Writing a decoded object out again: a stream through a small buffer must be as
// long as the export length counted for the same option word.
inline void exportAgain(DCM_OBJECT **object)
{
    static unsigned char buffer[1024];
    unsigned long counted = 0, streamed = 0;
    CONDITION counting = DCM_ComputeExportLength(object, DCM_ORDERBIGEXPLICIT, &counted);
    CONDITION streaming = DCM_ExportStream(object, DCM_ORDERBIGEXPLICIT, buffer, sizeof buffer, countExported, &streamed);
    if (counting == DCM_NORMAL && streaming == DCM_NORMAL && counted != streamed) abort();
}

// Everything a reader does with a decoded object, then its release.
inline void exerciseAndClose(DCM_OBJECT **object)
{
    (void)DCM_DumpElements(object, 4);
    walkObject(object, 0);
    exportAgain(object);
    (void)DCM_CloseObject(object);
}

inline void runImport(const uint8_t *data, size_t size)
{
    if (size < 1) return;
    // An exact-size copy, so a read past the caller's buffer is a sanitizer report;
    // the object's pixel data points into it until the object is closed.
    size_t length = size - 1;
    unsigned char *buffer = static_cast<unsigned char *>(malloc(length ? length : 1));
    if (!buffer) return;
    memcpy(buffer, data + 1, length);
    DCM_OBJECT *object = nullptr;
    if (DCM_ImportStream(buffer, length, optionsFromByte(data[0]), &object) == DCM_NORMAL)
        exerciseAndClose(&object);
    free(buffer);
    (void)COND_PopCondition(TRUE);
}

inline bool writeFile(const char *path, const uint8_t *data, size_t size)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size;
}

// Open descriptors of the process, to show that closing an object released its file.
inline int openDescriptors()
{
    int count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) count++;
        closedir(d);
    }
    return count;
}

// The viewer's two attempts, the headerless variants behind a length-to-end header,
// and a Part 10 read that normalises text and drops group lengths.
constexpr unsigned long openOptions[] = {
    0x6002,
    0x6080,
    0x6002 | DCM_SKIPLENGTHTOEND,
    0x6004 | DCM_SKIPLENGTHTOEND,
    0x6080 | DCM_NORMALIZETEXT | DCM_DROPGROUPLENGTHS,
};

inline void runOpenFile(const uint8_t *data, size_t size, const char *path)
{
    if (!writeFile(path, data, size)) return;
    const int descriptors = openDescriptors();
    for (unsigned long opt : openOptions) {
        DCM_OBJECT *object = nullptr;
        if (DCM_OpenFile(path, opt, &object) == DCM_NORMAL) exerciseAndClose(&object);
        (void)COND_PopCondition(TRUE);
        // Every path through an open and a close gives the file back.
        if (openDescriptors() != descriptors) abort();
    }
}

// A caller stream over the bytes: reads stop at the end, seeks stay inside it.
struct Stream {
    const uint8_t *data;
    size_t size;
    size_t position;
};

inline CONDITION streamRead(void *ctx, void *buffer, U32 length, U32 *returned)
{
    Stream *s = static_cast<Stream *>(ctx);
    size_t available = s->size - s->position;
    size_t n = length < available ? length : available;
    memcpy(buffer, s->data + s->position, n);
    s->position += n;
    *returned = static_cast<U32>(n);
    return DCM_NORMAL;
}

inline CONDITION streamSeek(void *ctx, S32 offset, int flag)
{
    Stream *s = static_cast<Stream *>(ctx);
    long long target = flag == 1 ? static_cast<long long>(s->position) + offset : offset;
    if (target < 0 || target > static_cast<long long>(s->size)) {
        s->position = s->size;
        return DCM_FILEACCESSERROR;
    }
    s->position = static_cast<size_t>(target);
    return DCM_NORMAL;
}

inline void runReadStream(const uint8_t *data, size_t size)
{
    if (size < 1) return;
    unsigned long opt = optionsFromByte(data[0]);
    const long sizes[] = {static_cast<long>(size - 1), -1L};
    for (long streamSize : sizes) {
        Stream stream = {data + 1, size - 1, 0};
        DCM_OBJECT *object = nullptr;
        if (DCM_ReadStream(&object, opt, streamSize, &stream, streamRead, streamSeek) == DCM_NORMAL)
            exerciseAndClose(&object);
        (void)COND_PopCondition(TRUE);
    }
}

// Keeps object dumps off a test's log while it walks objects.
class QuietStdout {
public:
    QuietStdout()
    {
        fflush(stdout);
        saved = dup(1);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        close(devNull);
    }
    ~QuietStdout()
    {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved;
};

}  // namespace fuzzentry

#endif
