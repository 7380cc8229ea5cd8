// --compare: the elements in which two files differ, items paired in order, with
// cmp's exit statuses; with --meta only the file meta information is compared.
#include <cstring>
#include <string>
#include <vector>

#include "kajdump.h"

namespace kajdump {
namespace {

// The group is the upper half of a tag, so this matches every tag from 0002,0000 to 0002,FFFF.
constexpr U16 metaGroup = 0x0002;

// One pointer is null when only the other object has the element. The pointers are used after the
// walk that delivered them, so both objects must stay open until the pairs have been handled.
struct ElementPair {
    DCM_ELEMENT *first;
    DCM_ELEMENT *second;
};

// Passed through the walk's void pointer, so the callback gets both the filter and the place to
// store its pairs.
struct Collector {
    bool metaOnly;
    std::vector<ElementPair> pairs;
};

void collectPair(DCM_ELEMENT *first, DCM_ELEMENT *second, void *ctx)
{
    auto *collector = static_cast<Collector *>(ctx);
    // Either side may be missing, so the tag comes from whichever element is present; at least one
    // must be.
    DCM_TAG tag = first != nullptr ? first->tag : second->tag;
    if (!collector->metaOnly || DCM_TAG_GROUP(tag) == metaGroup) collector->pairs.push_back({first, second});
}

// A value held in the object is compared in memory; a value left in the file is
// read back in chunks. Reading moves the objects' list cursors, so this runs only
// after the comparison walk is over.
bool sameValue(DCM_OBJECT **a, DCM_OBJECT **b, const DCM_ELEMENT &first, const DCM_ELEMENT &second)
{
    // A differing type or length settles the matter without reading any value bytes.
    if (first.representation != second.representation || first.length != second.length) return false;
    // An undefined length bounds no bytes in memory: such a value is read back like one in a file.
    if (first.d.ot != nullptr && second.d.ot != nullptr && first.length != 0xFFFFFFFFu)
        return std::memcmp(first.d.ot, second.d.ot, first.length) == 0;
    constexpr U32 chunk = 65536;
    std::vector<unsigned char> bufferA(chunk), bufferB(chunk);
    // The requests are copies, so pointing them at the buffers and setting their length to the
    // buffer size leaves the objects' own elements unchanged.
    DCM_ELEMENT requestA = first, requestB = second;
    requestA.length = requestB.length = chunk;
    requestA.d.ot = bufferA.data();
    requestB.d.ot = bufferB.data();
    // Each object keeps its own read position, null for the start of the value and carried from
    // one call to the next.
    void *positionA = nullptr, *positionB = nullptr;
    for (;;) {
        U32 lengthA = 0, lengthB = 0;
        CONDITION condA = DCM_GetElementValue(a, &requestA, &lengthA, &positionA);
        CONDITION condB = DCM_GetElementValue(b, &requestB, &lengthB, &positionB);
        bool readable = (condA == DCM_NORMAL || condA == DCM_GETINCOMPLETE) &&
                        (condB == DCM_NORMAL || condB == DCM_GETINCOMPLETE);
        // A value that cannot be read on either side counts as different, and the conditions
        // raised by the attempt are cleared so that they don't linger on the stack.
        if (!readable) {
            COND_PopCondition(TRUE);
            return false;
        }
        // The lengths are checked first, so lengthA bounds the bytes read into both buffers.
        if (lengthA != lengthB || std::memcmp(bufferA.data(), bufferB.data(), lengthA) != 0) return false;
        // Equal only if both values end in the same round. With full chunks, 100000 bytes take two
        // rounds: 65536 bytes with DCM_GETINCOMPLETE, then 34464 with DCM_NORMAL.
        if (condA == DCM_NORMAL || condB == DCM_NORMAL) return condA == condB;
    }
}

std::string describeValue(const DCM_ELEMENT *e)
{
    // The cases run from specific to general: a missing element, a sequence, a short list of
    // numbers, a plain byte count, and last the text itself.
    if (e == nullptr) return "absent";
    char text[96];
    if (e->representation == DCM_SQ) {
        LST_HEAD *items = e->d.sq;
        std::snprintf(text, sizeof text, "sequence of %u items", items != nullptr ? LST_Count(&items) : 0u);
        return text;
    }
    // Only values held in memory are listed, up to 32 bytes: 16 two-byte or 8 four-byte numbers.
    if (e->d.ot != nullptr && e->length > 0 && e->length <= 32) {
        std::string numbers;
        auto list = [&](auto *values, size_t size, const char *format) {
            // The division drops a trailing partial number: 5 bytes of DCM_US print two values.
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
        // Still empty for other representations, or when the value is shorter than one number;
        // those fall through to the byte count or text.
        if (!numbers.empty()) return numbers;
    }
    if (e->d.ot == nullptr || !DCM_IsString(e->representation)) {
        std::snprintf(text, sizeof text, "%u bytes", e->length);
        return text;
    }
    std::string value = "[";
    // The length bounds the loop, not a terminating zero, and bytes outside printable ASCII show
    // as dots. A 70-byte string prints its first 64 characters followed by "...]".
    for (U32 i = 0; i < e->length && i < 64; i++) {
        unsigned char c = static_cast<unsigned char>(e->d.string[i]);
        value += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    return value + (e->length > 64 ? "...]" : "]");
}

void printDifference(const std::string &path, const DCM_ELEMENT *first, const DCM_ELEMENT *second)
{
    // A pair has at least one element, and either one supplies the same tag for the heading.
    const DCM_ELEMENT *e = first != nullptr ? first : second;
    std::printf("%s%04x %04x //%s//\n", path.c_str(), unsigned(DCM_TAG_GROUP(e->tag)), unsigned(DCM_TAG_ELEMENT(e->tag)),
                e->description);
    std::printf("  < %s\n  > %s\n", describeValue(first).c_str(), describeValue(second).c_str());
}

// Declared ahead because sequences and objects call each other, one level of nesting at a time.
int compareObjects(DCM_OBJECT **a, DCM_OBJECT **b, const std::string &path, bool metaOnly);

// Items are paired in order; the elements of each pair are compared as objects.
int compareSequences(DCM_ELEMENT *first, DCM_ELEMENT *second, const std::string &path)
{
    int differences = 0;
    LST_HEAD *listA = first->d.sq, *listB = second->d.sq;
    // A null list and an empty one both give a null first item, so they compare as equal.
    auto *itemA = static_cast<DCM_SEQUENCE_ITEM *>(listA != nullptr ? LST_Head(&listA) : nullptr);
    auto *itemB = static_cast<DCM_SEQUENCE_ITEM *>(listB != nullptr ? LST_Head(&listB) : nullptr);
    // Makes the first item current, so that the LST_Next calls below step on from it.
    if (itemA != nullptr) LST_Position(&listA, itemA);
    if (itemB != nullptr) LST_Position(&listB, itemB);
    char tag[32];
    std::snprintf(tag, sizeof tag, "%04x %04x", unsigned(DCM_TAG_GROUP(first->tag)),
                  unsigned(DCM_TAG_ELEMENT(first->tag)));
    // Runs until both lists are used up. With 3 items against 5, items 4 and 5 are each printed as
    // absent and present and count as one difference, however many elements they hold.
    for (int index = 1; itemA != nullptr || itemB != nullptr; index++) {
        std::string itemPath = path + tag + " [" + std::to_string(index) + "] ";
        if (itemA != nullptr && itemB != nullptr) {
            // The meta filter is off inside items: their elements may belong to any group, and the
            // enclosing sequence has already passed the filter.
            differences += compareObjects(&itemA->object, &itemB->object, itemPath, false);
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
int compareObjects(DCM_OBJECT **a, DCM_OBJECT **b, const std::string &path, bool metaOnly)
{
    // Each level of recursion has its own collector, so nested items never mix their pairs with
    // those of the enclosing object.
    Collector collector{metaOnly, {}};
    DCM_CompareAttributes(a, b, collectPair, &collector);
    int differences = 0;
    for (const ElementPair &pair : collector.pairs) {
        // Two sequences are judged by their items alone, so a difference in their recorded lengths
        // is not counted. A sequence against another type goes to sameValue, which fails on the
        // representation.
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

// --meta compares what --meta prints, so a file without it is trouble, as there.
bool hasFileMeta(DCM_OBJECT **object, const char *path)
{
    DCM_FILE_META *meta = nullptr;
    // Only the presence of the record matters here, so it is freed at once; the comparison itself
    // walks the elements.
    if (DCM_GetFileMeta(object, &meta) == DCM_NORMAL) {
        DCM_FreeFileMeta(&meta);
        return true;
    }
    std::fprintf(stderr, "kajdump: no file meta information in %s\n", path);
    COND_DumpConditions();
    return false;
}

} // namespace

int compareFiles(const char *first, const char *second, const Options &options)
{
    OpenedFile a, b;
    // Stops at the first file that fails, and the heading is printed only once both files have
    // passed these checks.
    if (!openToRead(first, options, &a) || !openToRead(second, options, &b)) return exitUsage;
    if (options.meta && (!hasFileMeta(a.object(), first) || !hasFileMeta(b.object(), second))) return exitUsage;
    std::printf("Comparing %s with %s\n", first, second);
    // The empty path makes top-level lines start with the tag; nested ones gain a prefix such as
    // "0040 0275 [1] ".
    int differences = compareObjects(a.object(), b.object(), "", options.meta);
    std::printf("%d elements differ\n", differences);
    // Here exitFailed means that the files differ, while trouble with a file has already returned
    // exitUsage above.
    return differences == 0 ? exitDone : exitFailed;
}

} // namespace kajdump
