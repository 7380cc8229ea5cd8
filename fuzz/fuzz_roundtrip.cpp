// libFuzzer target over an open, export and import round trip: the bytes after
// the first become a file opened as the viewer opens it; the object is exported
// in the explicit encoding the first byte picks and imported back, twice. The
// re-imported objects hold the first's attributes, and the second round trip is exact.
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "fuzz_entry.h"
#include "scratch_file.h"

namespace {

// Explicit VR only: an implicit stream keeps no representation, so an attribute
// the dictionary lacks (a private one, say) cannot come back as it was.
constexpr unsigned long encodings[] = {DCM_ORDERLITTLEEXPLICIT, DCM_ORDERBIGEXPLICIT};

CONDITION collect(void *buffer, U32 length, int, void *ctx)
{
    auto *bytes = static_cast<std::vector<unsigned char> *>(ctx);
    bytes->insert(bytes->end(), static_cast<unsigned char *>(buffer), static_cast<unsigned char *>(buffer) + length);
    return DCM_NORMAL;
}

CONDITION exportObject(DCM_OBJECT **object, unsigned long opt, std::vector<unsigned char> *bytes)
{
    static unsigned char buffer[4096];
    return DCM_ExportStream(object, opt, buffer, sizeof buffer, collect, bytes);
}

// The encoding the choice byte picks; encapsulated pixel data, whose fragments
// are kept as stored, exists only in explicit VR little endian.
unsigned long encodingFor(DCM_OBJECT **object, uint8_t choice)
{
    DCM_ELEMENT pixels;
    if (*object != nullptr && DCM_GetElement(object, fuzzentry::pixelDataTag, &pixels) == DCM_NORMAL &&
        pixels.length == 0xFFFFFFFFu)
        return DCM_ORDERLITTLEEXPLICIT;
    return encodings[choice & 1];
}

// The viewer's two attempts at the file.
DCM_OBJECT *openAsViewer(const char *path)
{
    DCM_OBJECT *object = nullptr;
    for (unsigned long opt : {0x6002ul, 0x6080ul}) {
        if (DCM_OpenFile(path, opt, &object) == DCM_NORMAL) return object;
        if (object != nullptr) (void)DCM_CloseObject(&object);
    }
    return nullptr;
}

// The same attributes in the same order. Group lengths are not attributes but
// counts the encoder makes afresh; they may come and go.
bool sameTags(DCM_OBJECT *a, DCM_OBJECT *b)
{
    fuzzentry::TagList first(a), second(b);
    size_t i = 0, j = 0;
    for (;; i++, j++) {
        while (i < first.count && DCM_TAG_ELEMENT(first.tags[i]) == 0) i++;
        while (j < second.count && DCM_TAG_ELEMENT(second.tags[j]) == 0) j++;
        if (i == first.count || j == second.count) return i == first.count && j == second.count;
        if (first.tags[i] != second.tags[j]) return false;
    }
}

// The bytes of one value of a binary representation whose values the byte
// order turns around; 0 for the others.
U32 unitOf(DCM_VALUEREPRESENTATION vr)
{
    switch (vr) {
    case DCM_US: case DCM_SS: return 2;
    case DCM_AT: case DCM_UL: case DCM_SL: case DCM_FL: return 4;
    case DCM_FD: return 8;
    default: return 0;
    }
}

// Whether every binary value of the object, its items' included, is a whole
// number of its values. A part value (an AT of 2 bytes) has no defined byte
// order, and the encoder and the import turn it around differently: it is
// outside what a round trip keeps.
bool wholeValues(DCM_OBJECT **object, int depth)
{
    if (depth > fuzzentry::walkDepthLimit) return true;
    fuzzentry::TagList tags(*object);
    for (size_t i = 0; i < tags.count; i++) {
        DCM_ELEMENT e;
        if (DCM_GetElement(object, tags.tags[i], &e) != DCM_NORMAL) continue;
        U32 unit = unitOf(e.representation);
        if (unit != 0 && e.length != 0xFFFFFFFFu && e.length % unit != 0) return false;
        LST_HEAD *items = nullptr;
        if (e.representation == DCM_SQ && DCM_GetSequenceList(object, e.tag, &items) == DCM_NORMAL && items) {
            for (LST_NODE *n = items->head; n != nullptr; n = n->next)
                if (!wholeValues(&reinterpret_cast<DCM_SEQUENCE_ITEM *>(n)->object, depth + 1)) return false;
        }
    }
    (void)COND_PopCondition(TRUE);
    return true;
}

// Imports bytes under opt; null when the import refuses them.
DCM_OBJECT *importExported(const std::vector<unsigned char> &bytes, unsigned long opt)
{
    DCM_OBJECT *object = nullptr;
    if (DCM_ImportStream(const_cast<unsigned char *>(bytes.data()), bytes.size(), opt, &object) == DCM_NORMAL)
        return object;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return fuzzscratch::prepare("fuzz_roundtrip");
}

// The re-imported object holds the first's attributes; the import settles each
// representation as its dictionary gives it (a private creator exported as LO
// comes back OB), so from the first import on a round trip is exact: exporting
// the re-imported object gives the bytes it was imported from. The import is
// stricter than the file decoder: it takes no value of undefined length but a
// sequence the dictionary knows, and no stray item at the top level, so a
// first export it refuses ends the round trip there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || !fuzzentry::writeFile(fuzzscratch::scratchPath, data + 1, size - 1)) return 0;
    DCM_OBJECT *first = openAsViewer(fuzzscratch::scratchPath);
    const unsigned long opt = encodingFor(&first, data[0]);
    std::vector<unsigned char> exported, settled, again;
    // An object the encoder refuses (a value it cannot write) has no round trip.
    if (first != nullptr && exportObject(&first, opt, &exported) == DCM_NORMAL) {
        DCM_OBJECT *second = importExported(exported, opt);
        if (second != nullptr && !wholeValues(&second, 0)) (void)DCM_CloseObject(&second);
        if (second != nullptr) {
            if (!sameTags(first, second) || exportObject(&second, opt, &settled) != DCM_NORMAL) abort();
            DCM_OBJECT *third = importExported(settled, opt);
            if (third == nullptr || !sameTags(second, third) || exportObject(&third, opt, &again) != DCM_NORMAL ||
                again != settled)
                abort();
            (void)DCM_CloseObject(&third);
            (void)DCM_CloseObject(&second);
        }
    }
    if (first != nullptr) (void)DCM_CloseObject(&first);
    (void)COND_PopCondition(TRUE);
    return 0;
}
