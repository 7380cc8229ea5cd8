// The files that open only since UN, UT and the other newer VRs and unknown
// sequences are read hold every value pydicom reads in them: texts byte for
// byte, 16- and 32-bit numbers, and item counts, down to items of items.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"

namespace {

// Checks the toolkit's reading of pydicom's sample files against pydicom itself. A script run in a
// child process prints a path, a kind and a value per line; the test follows each path through the
// toolkit's nested objects, writes the element found there in the same notation and compares the
// two strings. The condition stack is emptied after the open and must still be empty after the
// reads, so the order of those steps matters.
const std::string corpusRoot = "/usr/lib/python3/dist-packages/pydicom/data/";

// Structured reports (UT), UN values and sequences, texts in code extensions stored as UN.
const char *const newlyOpened[] = {
    "test_files/reportsi.dcm",           "test_files/reportsi_with_empty_number_tags.dcm",
    "test_files/test-SR.dcm",            "test_files/UN_sequence.dcm",
    "test_files/rtdose_rle.dcm",         "test_files/rtdose_rle_1frame.dcm",
    "test_files/J2K_pixelrep_mismatch.dcm", "charset_files/chrJapMulti.dcm",
    "charset_files/chrJapMultiExplicitIR6.dcm", "charset_files/chrKoreanMulti.dcm",
};

struct Value {
    std::string path; // sequence tag/item number/.../tag, in hex
    std::string kind; // T text, U2 U4 S2 S4 numbers, N item count
    std::string value;
};

// Asks for the interpreter as well as the file, since the expected values come from a child
// process.
bool present(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && stat("/usr/bin/python3", &st) == 0;
}

// Splits each line at white space into three words and drops a line that has fewer, so an empty
// value needs a visible mark such as the "-" of hex and numbers. A script that cannot run gives an
// empty list, not an error.
std::vector<Value> pydicomValues(const std::string &file)
{
    std::string command = "/usr/bin/python3 '" KAJ_SOURCE_DIR "/tests/corpus/pydicom_values.py' '" + file + "' 2>/dev/null";
    std::vector<Value> values;
    FILE *out = popen(command.c_str(), "r");
    if (out == nullptr)
        return values;
    char line[1 << 16];
    while (fgets(line, sizeof line, out) != nullptr) {
        std::istringstream words(line);
        Value v;
        if (words >> v.path >> v.kind >> v.value)
            values.push_back(v);
    }
    pclose(out);
    return values;
}

// The object that holds the element a path names, and that element's tag.
DCM_OBJECT **holderOf(DCM_OBJECT **top, const std::string &path, DCM_TAG *tag)
{
    DCM_OBJECT **object = top;
    std::istringstream parts(path);
    std::string part;
    std::vector<std::string> pieces;
    while (std::getline(parts, part, '/'))
        pieces.push_back(part);
    // Each step takes a sequence tag and an item number and leaves the last piece for the element:
    // a path of five pieces steps at i = 0 and 2, a lone tag not at all. Tags are parsed as hex,
    // item numbers as decimal.
    for (size_t i = 0; i + 2 < pieces.size(); i += 2) {
        LST_HEAD *items = nullptr;
        DCM_TAG sequence = static_cast<DCM_TAG>(std::stoul(pieces[i], nullptr, 16));
        if (DCM_GetSequenceList(object, sequence, &items) != DCM_NORMAL || items == nullptr)
            return nullptr;
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Index(&items, std::stoi(pieces[i + 1])));
        if (item == nullptr)
            return nullptr;
        // Points at the field inside the item, not at a copy, so the result is good only as long
        // as the item exists.
        object = &item->object;
    }
    *tag = static_cast<DCM_TAG>(std::stoul(pieces.back(), nullptr, 16));
    return object;
}

std::string hex(const unsigned char *bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text.empty() ? "-" : text;
}

template <typename T> std::string numbers(const unsigned char *bytes, size_t length)
{
    std::string text;
    // A remainder shorter than one number is left out: 5 bytes read as uint16_t give two numbers.
    for (size_t i = 0; i + sizeof(T) <= length; i += sizeof(T)) {
        T v;
        // Copied because the bytes need not be aligned for T; the value is taken in the host's
        // byte order.
        memcpy(&v, bytes + i, sizeof v);
        text += (i ? "\\" : "") + std::to_string(v);
    }
    return text.empty() ? "-" : text;
}

std::string ours(DCM_OBJECT **object, DCM_TAG tag, const std::string &kind)
{
    if (kind == "N") {
        LST_HEAD *items = nullptr;
        if (DCM_GetSequenceList(object, tag, &items) != DCM_NORMAL)
            return "(no sequence)";
        return std::to_string(items != nullptr ? LST_Count(&items) : 0);
    }
    U32 size = 0;
    if (DCM_GetElementSize(object, tag, &size) != DCM_NORMAL)
        return "(absent)";
    // The extra byte gives an empty element a buffer too, so the request's pointer is not null at
    // size 0.
    std::vector<unsigned char> buffer(size + 1);
    DCM_ELEMENT request = {};
    request.tag = tag;
    request.length = size;
    request.d.ot = buffer.data();
    U32 returned = 0;
    void *position = nullptr;
    if (DCM_GetElementValue(object, &request, &returned, &position) != DCM_NORMAL)
        return "(read failed)";
    const unsigned char *bytes = buffer.data();
    size_t length = returned;
    if (kind == "T") {
        // Spaces and NULs may pad a DICOM text to even length. They are cut from both ends, so the
        // bytes 20 41 42 00 become "4142" and a text of blanks alone becomes "-".
        auto blank = [](unsigned char c) { return c == ' ' || c == '\0'; };
        while (length > 0 && blank(bytes[length - 1]))
            length--;
        while (length > 0 && blank(bytes[0]))
            bytes++, length--;
        return hex(bytes, length);
    }
    if (kind == "U2")
        return numbers<uint16_t>(bytes, length);
    if (kind == "U4")
        return numbers<uint32_t>(bytes, length);
    if (kind == "S2")
        return numbers<int16_t>(bytes, length);
    return numbers<int32_t>(bytes, length);
}

TEST(CorpusValues, NewlyOpenedFilesHoldPydicomsValues)
{
    if (!present(corpusRoot + newlyOpened[0]))
        GTEST_SKIP() << "python3-pydicom is not installed (apt-get install python3-pydicom)";
    for (const char *name : newlyOpened) {
        SCOPED_TRACE(name);
        std::string file = corpusRoot + name;
        std::vector<Value> expected = pydicomValues(file);
        // With an empty list the loop below would compare nothing and pass, so a script that
        // failed has to be caught here.
        EXPECT_GE(expected.size(), 5u) << "pydicom read too little";
        DCM_OBJECT *object = nullptr;
        CONDITION cond = DCM_OpenFile(file.c_str(), 0x6002, &object);
        if (cond != DCM_NORMAL)
            cond = DCM_OpenFile(file.c_str(), 0x6080, &object);
        ASSERT_EQ(cond, DCM_NORMAL);
        (void)COND_PopCondition(TRUE);
        // Counts every difference found, though only the first ten are printed; the increment runs
        // only when the strings differ.
        int mismatches = 0;
        for (const Value &v : expected) {
            DCM_TAG tag = 0;
            DCM_OBJECT **holder = holderOf(&object, v.path, &tag);
            // group lengths are the object's own, counted afresh as elements are filed
            if (DCM_TAG_ELEMENT(tag) == 0x0000)
                continue;
            std::string got = holder != nullptr ? ours(holder, tag, v.kind) : "(no item)";
            // one line per mismatch, but not a flood from one broken file
            if (got != v.value && mismatches++ < 10)
                ADD_FAILURE() << v.path << " " << v.kind << ": pydicom " << v.value << ", ours " << got;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(COND_PopCondition(TRUE), COND_NORMAL) << "reading pushed a condition";
        DCM_CloseObject(&object);
    }
}

} // namespace
