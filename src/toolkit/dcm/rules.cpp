// The element rules of the decoder: the VR code table, context-sensitive VRs,
// multiplicity, text normalisation, group items and sequence items.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dcm/decoder.h"
#include "dcm/multiplicity.h"

namespace {

// In enumerator order; a code is compared as a NUL-terminated string.
constexpr VRMAP vrMap[] = {
    {DCM_AE, "AE"}, {DCM_AS, "AS"}, {DCM_AT, "AT"}, {DCM_CS, "CS"}, {DCM_DA, "DA"},
    {DCM_DD, "DD"}, {DCM_DS, "DS"}, {DCM_FD, "FD"}, {DCM_FL, "FL"}, {DCM_IS, "IS"},
    {DCM_LO, "LO"}, {DCM_LT, "LT"}, {DCM_OT, "OT"}, {DCM_SH, "SH"}, {DCM_SL, "SL"},
    {DCM_SQ, "SQ"}, {DCM_SS, "SS"}, {DCM_ST, "ST"}, {DCM_TM, "TM"}, {DCM_UI, "UI"},
    {DCM_UL, "UL"}, {DCM_US, "US"}, {DCM_UNKNOWN, "UK"}, {DCM_RET, "RT"}, {DCM_CTX, "  "},
    {DCM_PN, "PN"}, {DCM_OB, "OB"}, {DCM_OW, "OW"}, {DCM_DT, "DT"}, {DCM_DLM, "\x1e"},
    {DCM_UN, "UN"}, {DCM_UT, "UT"}, {DCM_UC, "UC"}, {DCM_UR, "UR"}, {DCM_OF, "OF"},
    {DCM_OD, "OD"}, {DCM_OL, "OL"}, {DCM_OV, "OV"}, {DCM_SV, "SV"}, {DCM_UV, "UV"},
};

// vrMap's rows by the two bytes of their codes (the second of a one-byte code
// being its NUL), made at compile time; 0 names no row, as for a first byte NUL.
constexpr struct CodeIndex {
    unsigned char row[65536];
    constexpr CodeIndex() : row{}
    {
        for (unsigned i = 0; i < sizeof vrMap / sizeof vrMap[0]; i++) {
            const char *c = vrMap[i].code;
            row[static_cast<unsigned char>(c[0]) | static_cast<unsigned char>(c[1]) << 8] =
                static_cast<unsigned char>(i + 1);
        }
    }
} codeIndex;

} // namespace

const VRMAP *const vrMapRows = vrMap;
const unsigned char *const vrCodeRows = codeIndex.row;

const VRMAP *lookupVRCode(const char *code)
{
    // A code matches when it equals a row's code as a string, so it must end within two bytes.
    const unsigned char second = static_cast<unsigned char>(code[0] == '\0' ? 0 : code[1]);
    if (second != 0 && code[2] != '\0') return nullptr;
    return lookupVRPair(static_cast<unsigned char>(code[0]), second);
}

void mapVRtoASCII(DCM_VALUEREPRESENTATION vr, char *code)
{
    for (const VRMAP &row : vrMap) {
        if (row.representation == vr) {
            std::strcpy(code, row.code);
            return;
        }
    }
    code[0] = '\0';
}

void lookupElement(DCM_OBJECT **object, DCM_ELEMENT *element)
{
    reportLookupFailure(element->tag, dictionaryLookup(element));
    if (element->representation == DCM_CTX) ctxSensitiveLookup(object, element);
}

DCM_VALUEREPRESENTATION contextRepresentation(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr)
{
    switch (tag) {
    case TAG_SmallestImagePixelValue: case TAG_LargestImagePixelValue:
    case TAG_SmallestPixelValueInSeries: case TAG_LargestPixelValueInSeries:
    case TAG_SmallestPixelValueInPlane: case TAG_LargestPixelValueInPlane:
    case TAG_LookupDataRed: case TAG_LookupDataGreen: case TAG_LookupDataBlue:
    case TAG_LUTDescriptor: case TAG_LUTData:
        return (*object)->pixelRepresentation == 1 ? DCM_SS : DCM_US;
    case TAG_WaveformData:
        return std::strcmp((*object)->waveformDataVR, "SS") == 0 ? DCM_SS : vr;
    default:
        return vr;
    }
}

void ctxSensitiveLookup(DCM_OBJECT **object, DCM_ELEMENT *element)
{
    element->representation = contextRepresentation(object, element->tag, element->representation);
}

void valueToHostOrder(DCM_OBJECT **object, DCM_ELEMENT *element)
{
    // The encoder writes FL and FD from host order, so they are held in it.
    if (element->representation == DCM_FL) byteorder::swapUnits32(element->d.ot, element->length);
    else if (element->representation == DCM_FD) byteorder::swapUnits64(element->d.ot, element->length);
    else swapInPlace(object, element);
}

CONDITION computeVM(DCM_OBJECT **object, DCM_ELEMENT *element)
{
    const MULTIPLICITY_RULE rule = multiplicityRule(element->representation);
    U32 separators = 0;
    if (rule == MULTIPLICITY_RULE::text && element->d.string != nullptr) {
        // Texts run to hundreds of bytes with few separators: memchr passes over
        // the stretches between them many bytes at a time.
        const char *p = element->d.string;
        const char *end = p + element->length;
        while ((p = static_cast<const char *>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)))) != nullptr) {
            separators++;
            p++;
        }
    }
    element->multiplicity = multiplicityOf(rule, element->length, separators);
    return DCM_NORMAL;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps the characters that keep() accepts; the new length.
template <typename Keep> U32 keepOnly(char *s, U32 length, Keep keep)
{
    U32 n = 0;
    for (U32 i = 0; i < length; i++)
        if (keep(s[i])) s[n++] = s[i];
    return n;
}

U32 trimTrailing(const char *s, U32 length)
{
    while (length > 0 && s[length - 1] == ' ') length--;
    return length;
}

U32 trimLeading(char *s, U32 length)
{
    U32 lead = 0;
    while (lead < length && s[lead] == ' ') lead++;
    std::memmove(s, s + lead, length - lead);
    return length - lead;
}

// Writes every name separator as "^" and drops the blanks that follow it.
U32 joinNameComponents(char *s, U32 length)
{
    U32 n = 0;
    for (U32 i = 0; i < length; i++) {
        if (s[i] == ',' || s[i] == '^') {
            s[n++] = '^';
            while (i + 1 < length && s[i + 1] == ' ') i++;
        } else {
            s[n++] = s[i];
        }
    }
    return n;
}

} // namespace

CONDITION verifyFormat(DCM_ELEMENT_ITEM *item)
{
    DCM_ELEMENT &e = item->element;
    char *s = e.d.string;
    U32 n = e.length;
    if (n == 0 || s == nullptr) return DCM_NORMAL;
    switch (e.representation) {
    case DCM_AS: case DCM_CS: case DCM_DS: case DCM_IS: case DCM_LO: case DCM_SH:
        n = trimTrailing(s, trimLeading(s, n));
        break;
    case DCM_DA:
        n = keepOnly(s, n, [](char c) { return isDigit(c) || c == '-' || c == '\\'; });
        break;
    case DCM_TM:
        n = keepOnly(s, n, [](char c) { return isDigit(c) || c == '.' || c == '-' || c == '\\'; });
        break;
    // Leading blanks of these texts are significant (a URI has none), trailing ones are not.
    case DCM_LT: case DCM_ST: case DCM_UT: case DCM_UC: case DCM_UR:
        n = trimTrailing(s, n);
        break;
    case DCM_PN:
        n = joinNameComponents(s, trimTrailing(s, n));
        break;
    case DCM_UI:
        if (n > 0 && s[n - 1] == '\0') n--;
        if (n > 0 && s[n - 1] == ' ') s[--n] = '\0';
        e.length = n;
        return DCM_NORMAL;
    default:
        return DCM_NORMAL;
    }
    // An odd text keeps its blank pad directly behind it; the shortened value always has room for it.
    if (n & 1u) s[n] = ' ';
    e.length = n;
    return DCM_NORMAL;
}

CONDITION handleGroupItem(DCM_OBJECT **object, DCM_GROUP_ITEM **current, U16 group, const char *routine)
{
    if (*current != nullptr && (*current)->group == group) return DCM_NORMAL;
    // The group and its element list come from the arena together where it can
    // hold them (arenaHolds tells them apart), else each alone.
    DCM_GROUP_ITEM *g;
    if (void *both = arenaAllocate(*object, sizeof(DCM_GROUP_ITEM) + sizeof(LST_HEAD))) {
        g = static_cast<DCM_GROUP_ITEM *>(both);
        *g = DCM_GROUP_ITEM{};
        g->elementList = reinterpret_cast<LST_HEAD *>(g + 1);
        *g->elementList = LST_HEAD{};
    } else {
        g = static_cast<DCM_GROUP_ITEM *>(std::malloc(sizeof(DCM_GROUP_ITEM)));
        if (g == nullptr)
            return COND_PushCondition(DCM_ELEMENTCREATEFAILED, DCM_Message(DCM_ELEMENTCREATEFAILED), routine,
                    static_cast<unsigned>(group), 0xFFFFu, 24);
        *g = DCM_GROUP_ITEM{};
        g->elementList = LST_Create();
        if (g->elementList == nullptr) {
            std::free(g);
            return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), routine);
        }
    }
    g->group = group;
    if (LST_Enqueue(&(*object)->groupList, g) != LST_NORMAL) {
        (void)releaseGroupItem(g, arenaHolds(*object, g));
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), routine);
    }
    *current = g;
    return DCM_NORMAL;
}

void patchGroupLengths(DCM_OBJECT **object)
{
    for (auto *g = static_cast<DCM_GROUP_ITEM *>(LST_Head(&(*object)->groupList)); g != nullptr;
            g = reinterpret_cast<DCM_GROUP_ITEM *>(reinterpret_cast<LST_NODE *>(g)->next))
        storeGroupLength(g, static_cast<U32>(g->implicitLength));
}

CONDITION newSequenceElement(DCM_ELEMENT *element, const char *routine, DCM_ELEMENT_ITEM **item)
{
    CONDITION cond = newElementItem(element, FALSE, item);
    if (cond != DCM_NORMAL) {
        *item = nullptr;
        return cond;
    }
    (*item)->element.d.sq = LST_Create();
    if ((*item)->element.d.sq == nullptr)
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), routine);
    return DCM_NORMAL;
}

void debugSequenceLength(U32 remaining)
{
    if (debug) std::fprintf(stderr, "Sequence Length: %d %x\n", static_cast<int>(remaining), remaining);
}

void debugSequenceItem(DCM_TAG tag, U32 length)
{
    if (debug)
        std::fprintf(stderr, "Sequence item: %4x %4x %d (%x)\n", static_cast<unsigned>(DCM_TAG_GROUP(tag)),
                static_cast<unsigned>(DCM_TAG_ELEMENT(tag)), static_cast<int>(length), length);
}

CONDITION appendSequenceItem(DCM_ELEMENT_ITEM *sequence, DCM_OBJECT *itemObject)
{
    auto *sequenceItem = static_cast<DCM_SEQUENCE_ITEM *>(std::malloc(sizeof(DCM_SEQUENCE_ITEM)));
    if (sequenceItem == nullptr)
        return COND_PushCondition(DCM_MALLOCFAILURE, DCM_Message(DCM_MALLOCFAILURE), 12L, "readFile");
    sequenceItem->object = itemObject;
    if (LST_Enqueue(&sequence->element.d.sq, sequenceItem) != LST_NORMAL) {
        std::free(sequenceItem);
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "readFile");
    }
    return DCM_NORMAL;
}
