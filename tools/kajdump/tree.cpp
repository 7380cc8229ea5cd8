// --tree: a view for people, one element per line with tag, VR, length, name and
// value (numbers decoded, binary as a hex preview), sequence items indented.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kajdump.h"

namespace kajdump {
namespace {

// Lists an object's elements as aligned text lines and descends into sequences by recursion.
// printObject first gathers the elements of one level into a vector, then prints them, and value
// picks the form of each value from its representation, its length and whether it is in memory.
// Long values are cut to the limits below, and the cut is marked with dots. The gathered elements
// still point into the object, so it has to stay open until printing ends.
constexpr size_t textShown = 80;    // characters of a text value
constexpr size_t numbersShown = 16; // values of a numeric element
constexpr U32 bytesShown = 16;      // bytes of a binary value's preview
constexpr int indentStep = 2;

// The codes of DCM_VALUEREPRESENTATION in enumerator order.
const char *vrName(DCM_VALUEREPRESENTATION representation)
{
    static const char *const names[] = {"AE", "AS", "AT", "CS", "DA", "DD", "DS", "FD", "FL", "IS",
                                        "LO", "LT", "OT", "SH", "SL", "SQ", "SS", "ST", "TM", "UI",
                                        "UL", "US", "??", "RET", "CTX", "PN", "OB", "OW", "DT", "DLM",
                                        "UN", "UT", "UC", "UR", "OF", "OD", "OL", "OV", "SV", "UV"};
    auto index = static_cast<size_t>(representation);
    return index < sizeof names / sizeof names[0] ? names[index] : "??";
}

CONDITION collectElement(DCM_ELEMENT *element, void *ctx)
{
    // The copy is shallow: value pointers and item lists still belong to the object.
    static_cast<std::vector<DCM_ELEMENT> *>(ctx)->push_back(*element);
    return DCM_NORMAL;
}

std::string text(const DCM_ELEMENT &e)
{
    // The view is bounded by the element's length, so no terminator is needed in the stored value.
    // Trailing pads are dropped before the cut is decided, and a value of pads alone shows as
    // "[]".
    std::string_view value(e.d.string, e.length);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    std::string shown = "[";
    for (size_t i = 0; i < value.size() && i < textShown; i++) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // Control characters become dots, which keeps a value with line breaks on one line. Bytes
        // from 0x80 up pass unchanged, whatever their character set.
        shown += (c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '.';
    }
    return shown + (value.size() > textShown ? "...]" : "]");
}

template <typename Value>
std::string numbers(const void *data, U32 length, bool asTags = false)
{
    std::string shown;
    // Division drops an incomplete last value: 7 bytes of U16 give 3 numbers.
    size_t count = length / sizeof(Value);
    for (size_t i = 0; i < count && i < numbersShown; i++) {
        Value value;
        // Copying the bytes out avoids any demand on the alignment of data.
        std::memcpy(&value, static_cast<const char *>(data) + i * sizeof(Value), sizeof value);
        char digits[40];
        if (asTags) {
            U32 tag = static_cast<U32>(value);
            std::snprintf(digits, sizeof digits, "(%04x,%04x)", unsigned(DCM_TAG_GROUP(tag)),
                          unsigned(DCM_TAG_ELEMENT(tag)));
        } else {
            *std::to_chars(digits, digits + sizeof digits - 1, value).ptr = '\0';
        }
        shown += (i > 0 ? "\\" : "") + std::string(digits);
    }
    return shown + (count > numbersShown ? "\\..." : "");
}

// The first bytes in hex; OW values as 16-bit words, in host order like every stored value.
std::string hexPreview(const unsigned char *data, U32 available, U32 length, bool words)
{
    std::string shown;
    char digits[8];
    U32 step = words ? 2 : 1;
    // In word mode an odd byte at the end is left out, since a full step must fit; 16 bytes show
    // as 8 words.
    for (U32 i = 0; i + step <= available && i < bytesShown; i += step) {
        if (words) {
            U16 word;
            std::memcpy(&word, data + i, 2);
            std::snprintf(digits, sizeof digits, "%04x", word);
        } else {
            std::snprintf(digits, sizeof digits, "%02x", data[i]);
        }
        shown += (i > 0 ? " " : "") + std::string(digits);
    }
    // The dots depend on the element's full length, not on the bytes at hand, so a value read back
    // only in part is still marked as cut.
    return shown + (length > bytesShown ? " ..." : "");
}

// A value left in the file: its first bytes are read back for the preview.
std::string valueInFile(DCM_OBJECT **object, const DCM_ELEMENT &e)
{
    unsigned char bytes[bytesShown];
    // The request is a copy, so redirecting its pointer and length to the local buffer leaves the
    // caller's element as it was.
    DCM_ELEMENT request = e;
    request.length = bytesShown;
    request.d.ot = bytes;
    U32 got = 0;
    void *position = nullptr;
    CONDITION cond = DCM_GetElementValue(object, &request, &got, &position);
    // An incomplete read is accepted as well, because the buffer holds just 16 bytes and the
    // preview needs no more.
    if (cond != DCM_NORMAL && cond != DCM_GETINCOMPLETE) {
        COND_PopCondition(TRUE);
        return "(in the file)";
    }
    return hexPreview(bytes, got, e.length, e.representation == DCM_OW);
}

// The order of the tests matters: a sequence holds a list instead of bytes, and an empty value
// must be caught before a null pointer is taken to mean that the value is in the file.
std::string value(DCM_OBJECT **object, const DCM_ELEMENT &e)
{
    if (e.representation == DCM_SQ) {
        LST_HEAD *items = e.d.sq;
        U32 count = items != nullptr ? LST_Count(&items) : 0;
        return std::to_string(count) + (count == 1 ? " item" : " items");
    }
    if (e.length == 0) return "(empty)";
    // an undefined length bounds no bytes in memory, so such a value is read back as from a file
    if (e.d.ot == nullptr || e.length == 0xFFFFFFFFu) return valueInFile(object, e);
    if (DCM_IsString(e.representation)) return text(e);
    switch (e.representation) {
    case DCM_US: return numbers<U16>(e.d.ot, e.length);
    case DCM_SS: return numbers<S16>(e.d.ot, e.length);
    case DCM_UL: return numbers<U32>(e.d.ot, e.length);
    case DCM_SL: return numbers<S32>(e.d.ot, e.length);
    case DCM_FL: return numbers<float>(e.d.ot, e.length);
    case DCM_FD: return numbers<double>(e.d.ot, e.length);
    case DCM_AT: return numbers<U32>(e.d.ot, e.length, true);
    case DCM_OF: return numbers<float>(e.d.ot, e.length);
    case DCM_OD: return numbers<double>(e.d.ot, e.length);
    case DCM_OL: return numbers<U32>(e.d.ot, e.length);
    case DCM_SV: return numbers<int64_t>(e.d.ot, e.length);
    case DCM_UV:
    case DCM_OV: return numbers<uint64_t>(e.d.ot, e.length);
    default: return hexPreview(static_cast<const unsigned char *>(e.d.ot), e.length, e.length, e.representation == DCM_OW);
    }
}

// Each nesting level adds two steps: with elements at column 0, item lines start at 2 and the
// items' own elements at 4, then 6 and 8 for a sequence within.
void printObject(DCM_OBJECT **object, int indent)
{
    std::vector<DCM_ELEMENT> elements;
    DCM_ScanParseObject(object, nullptr, 0, nullptr, 0, collectElement, &elements);
    for (const DCM_ELEMENT &e : elements) {
        char length[16];
        if (e.length == 0xFFFFFFFFu)
            std::snprintf(length, sizeof length, "undefined");
        else
            std::snprintf(length, sizeof length, "%u", e.length);
        std::printf("%*s(%04x,%04x) %-3s %9s  %-36s %s\n", indent, "", unsigned(DCM_TAG_GROUP(e.tag)),
                    unsigned(DCM_TAG_ELEMENT(e.tag)), vrName(e.representation), length, e.description,
                    value(object, e).c_str());
        if (e.representation != DCM_SQ || e.d.sq == nullptr) continue;
        LST_HEAD *items = e.d.sq;
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(&items));
        // LST_Next steps on from the list's current node, so the head is made current before the
        // loop.
        if (item != nullptr) LST_Position(&items, item);
        for (int index = 1; item != nullptr; item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(&items))) {
            std::printf("%*sitem %d\n", indent + indentStep, "", index++);
            printObject(&item->object, indent + 2 * indentStep);
        }
    }
}

} // namespace

void printTree(DCM_OBJECT **object)
{
    printObject(object, 0);
}

} // namespace kajdump
