// Human-readable dumps of objects on standard output: every element with its
// value, recursing into sequences, and a one-line-per-item sequence listing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "dcm/private.h"

namespace {

// An enumeration field read as its number: a record may hold a value outside
// the enumeration, which the dump reports instead of trusting.
template <typename E>
int numberOf(const E &field)
{
    // The bytes are copied rather than the enum loaded, because using an enum object that holds an
    // out-of-range value is undefined in C++. The plain integer lets a switch reach its default
    // for such a value.
    std::underlying_type_t<E> v;
    memcpy(&v, &field, sizeof v);
    return static_cast<int>(v);
}

// Loads a value of type T at index i from a buffer of any alignment.
template <typename T>
T valueAt(const void *data, int i)
{
    T v;
    // The index is widened before the multiplication, so the byte offset is computed in size_t and
    // not in int. For a two-byte T, index 3 reads bytes 6 and 7.
    memcpy(&v, static_cast<const unsigned char *>(data) + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
    return v;
}

// Prints count values, eight to a line, each as "%7d ", the last line ended too.
template <typename T>
void dumpValues(const void *values, int count)
{
    for (int i = 0; i < count; i++) {
        printf("%7d ", static_cast<int>(valueAt<T>(values, i)));
        // Ten values give a line of eight and a line of two. A count of exactly eight ends its
        // line here and again after the loop, which leaves an empty line.
        if ((i + 1) % 8 == 0)
            printf("\n");
    }
    printf("\n");
}

void dumpSS(S16 *values, int count)
{
    dumpValues<S16>(values, count);
}
void dumpSL(S32 *values, int count)
{
    dumpValues<S32>(values, count);
}
void dumpUS(U16 *values, int count)
{
    dumpValues<U16>(values, count);
}
void dumpUL(U32 *values, int count)
{
    dumpValues<U32>(values, count);
}

// Prints the leading values of a multi-valued binary element, limited both by what length holds
// and by vm. A US value of 20 bytes holds 10 units, so vm 4 prints 4 of them and vm 50 prints all
// 10.
void dumpBinaryData(void *data, DCM_VALUEREPRESENTATION representation, U32 length, long vm)
{
    U32 unit = (representation == DCM_SS || representation == DCM_US) ? 2 : 4;
    long count = static_cast<long>(length / unit);
    if (vm < count)
        count = vm;
    // The caller has already printed the first value, so a list of one would only repeat it.
    if (count <= 1)
        return;
    // The smallest unit is two bytes, so the largest 32-bit length gives 2147483647 units, which
    // still fits an int.
    int n = static_cast<int>(count);
    switch (representation) {
    case DCM_SS:
        dumpSS(static_cast<S16 *>(data), n);
        break;
    case DCM_SL:
        dumpSL(static_cast<S32 *>(data), n);
        break;
    case DCM_US:
        dumpUS(static_cast<U16 *>(data), n);
        break;
    case DCM_UL:
        dumpUL(static_cast<U32 *>(data), n);
        break;
    default:
        break;
    }
}

// The first value of a numeric element; a value shorter than one unit reads as 0.
template <typename T>
T firstValue(const DCM_ELEMENT &e)
{
    // Zeroed first because the copy may fill only part of it: with length 2 and a four-byte T, the
    // last two bytes stay zero. A longer value gives only its first unit.
    T v{};
    memcpy(&v, e.d.ot, e.length < sizeof v ? e.length : sizeof v);
    return v;
}

void dumpText(const DCM_ELEMENT &e)
{
    char text[128];
    // The value is delimited by its length and not by a NUL, so it is copied and terminated here.
    // The cap of 127 leaves room for the terminator; a text of 200 bytes shows its first 127.
    std::size_t n = e.length < 127 ? e.length : 127;
    memcpy(text, e.d.string, n);
    text[n] = '\0';
    printf("%s\n", text);
}

void dumpSequence(const DCM_ELEMENT &e, long vm)
{
    printf("SEQUENCE\n");
    printf("DCM Dump Sequence\n");
    if (e.d.sq != nullptr) {
        // LST_Head takes the address of a list pointer, and the element is const here, so a local
        // copy of the pointer is passed.
        LST_HEAD *items = e.d.sq;
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(&items));
        if (item != nullptr)
            (void)LST_Position(&items, item);
        // Each item is dumped as a whole object, which comes back here for nested sequences with
        // the same vm. The result is dropped, so an item that fails its object check does not stop
        // the ones after it.
        for (; item != nullptr; item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(&items)))
            (void)DCM_DumpElements(&item->object, vm);
    }
    printf("DCM Dump Sequence Complete\n");
}

void dumpElement(DCM_ELEMENT &e, long vm)
{
    printf("%04x %04x %8d ", static_cast<unsigned>(DCM_TAG_GROUP(e.tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(e.tag)),
            static_cast<int>(e.length));
    // The precision stops the read after 47 characters even without a NUL, and shorter
    // descriptions are padded on the left to 31.
    printf("//%31.47s//", e.description);
    // Tested before the switch because dumpText and firstValue copy from the value without
    // checking its pointer.
    if (e.d.ot == nullptr) {
        printf("Data on disk\n");
        return;
    }
    switch (e.representation) {
    case DCM_AE: case DCM_AS: case DCM_CS: case DCM_DA: case DCM_DT: case DCM_DS: case DCM_IS:
    case DCM_LO: case DCM_LT: case DCM_SH: case DCM_PN: case DCM_ST: case DCM_TM: case DCM_UI:
    case DCM_UT: case DCM_UC: case DCM_UR:
        dumpText(e);
        break;
    case DCM_SS: {
        // The sign is extended into the int, so -2 prints as fffffffe and -2, while the same two
        // bytes in a US element print as fffe and 65534.
        int v = firstValue<S16>(e);
        printf("%4x %d\n", static_cast<unsigned>(v), v);
        if (vm > 1)
            dumpBinaryData(e.d.ot, e.representation, e.length, vm);
        break;
    }
    case DCM_US: {
        unsigned v = firstValue<U16>(e);
        printf("%4x %d\n", v, static_cast<int>(v));
        if (vm > 1)
            dumpBinaryData(e.d.ot, e.representation, e.length, vm);
        break;
    }
    // The decimal column is signed for all three, so a UL of 4294967295 shows as ffffffff and -1.
    // A multi-valued AT shows only its first value, as dumpBinaryData prints nothing for that
    // representation.
    case DCM_SL: case DCM_UL: case DCM_AT: {
        U32 v = firstValue<U32>(e);
        printf("%8x %d\n", static_cast<unsigned>(v), static_cast<int>(v));
        if (vm > 1)
            dumpBinaryData(e.d.ot, e.representation, e.length, vm);
        break;
    }
    case DCM_SQ:
        dumpSequence(e, vm);
        break;
    case DCM_DD: case DCM_FD: case DCM_FL: case DCM_OT: case DCM_OB: case DCM_OW: case DCM_UNKNOWN: case DCM_RET:
    case DCM_UN: case DCM_OF: case DCM_OD: case DCM_OL: case DCM_OV: case DCM_SV: case DCM_UV:
        printf("Unimplemented\n");
        break;
    default:
        printf("Some unimplemented logic if here\n");
        break;
    }
}

const char *objectTypeLine(int type)
{
    switch (type) {
    case DCM_OBJECTUNKNOWN:
        return "Object type: UNKNOWN\n";
    case DCM_OBJECTCOMMAND:
        return "Object type: COMMAND\n";
    case DCM_OBJECTIMAGE:
        return "Object type: IMAGE\n";
    case DCM_OBJECTELEMENTLIST:
        return "Object type: ELEMENT LIST\n";
    default:
        return "Object type: Unknown (error)\n";
    }
}

}  // namespace

// Walks the groups and, within each, its elements, printing straight to standard output. An object
// that fails the check returns that condition with nothing printed. A vm of 1 or less shows only
// the first value of each numeric element.
CONDITION DCM_DumpElements(DCM_OBJECT **callerObject, long vm)
{
    CONDITION cond = checkObject(callerObject, "DCM_DumpElements");
    if (cond != DCM_NORMAL)
        return cond;
    DCM_OBJECT_RECORD *object = *callerObject;
    printf("\nDCM Dump Elements\n");
    printf("%s", objectTypeLine(numberOf(object->objectType)));
    printf("Object size: %ld\n", static_cast<long>(object->objectSize));

    LST_HEAD **groups = &object->groupList;
    auto *group = static_cast<DCM_GROUP_ITEM *>(LST_Head(groups));
    // LST_Next is given only the list, so the place in the walk is kept by the list itself and
    // must be set to the head first. A caller that is walking the same lists loses its place by
    // calling this.
    if (group != nullptr)
        (void)LST_Position(groups, group);
    for (; group != nullptr; group = static_cast<DCM_GROUP_ITEM *>(LST_Next(groups))) {
        printf("Group: %04x, Length: %8d\n", static_cast<unsigned>(group->group), static_cast<int>(group->implicitLength));
        LST_HEAD **elements = &group->elementList;
        auto *item = static_cast<DCM_ELEMENT_ITEM *>(LST_Head(elements));
        if (item != nullptr)
            (void)LST_Position(elements, item);
        for (; item != nullptr; item = static_cast<DCM_ELEMENT_ITEM *>(LST_Next(elements)))
            dumpElement(item->element, vm);
    }
    printf("DCM Dump Elements Complete\n\n");
    return DCM_NORMAL;
}

// Prints one line for each item of the sequence found under tag, without descending into the
// items. A tag the object lacks returns the not-found condition, while an element that is no
// sequence, or has no list, prints nothing and returns DCM_NORMAL.
CONDITION DCM_PrintSequenceList(DCM_OBJECT **object, DCM_TAG tag)
{
    CONDITION cond = checkObject(object, "DCM_PrintSequenceList");
    if (cond != DCM_NORMAL)
        return cond;
    DCM_ELEMENT_ITEM *element = locateElement(object, tag);
    if (element == nullptr)
        return pushNotFound(tag, "DCM_PrintSequenceList");
    // only a sequence's value is a list of items
    if (element->element.representation != DCM_SQ || element->element.d.sq == nullptr)
        return DCM_NORMAL;
    LST_HEAD **items = &element->element.d.sq;
    auto *item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(items));
    if (item != nullptr)
        (void)LST_Position(items, item);
    for (; item != nullptr; item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(items))) {
        if (item->object != nullptr)
            printf("size: %6d offset: %6d, pixel offset: %6d\n", static_cast<int>(item->object->objectSize),
                    static_cast<int>(item->object->itemOffset), 0);
    }
    return DCM_NORMAL;
}
