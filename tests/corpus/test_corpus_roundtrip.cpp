/* Round trips over the real files that pydicom installs: every file the library
 * decodes is written in three encodings and as a Part 10 file, decoded again and
 * compared, and dcmdump reads each written file with the same key values. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "lst.h"
#include "../unit/support.h"

namespace {

namespace fs = std::filesystem;

const char *const corpusDirectory = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
const char *const dcmdump = "/usr/bin/dcmdump";

struct Encoding {
    unsigned long opt;
    const char *name;
    const char *dcmdumpOptions;
};
const Encoding encodings[] = {
    {DCM_ORDERLITTLE, "implicit little", "-f -ti"},
    {DCM_ORDERLITTLEEXPLICIT, "explicit little", "-f -te"},
    {DCM_ORDERBIGEXPLICIT, "explicit big", "-f -tb"},
    {DCM_PART10HEADER, "part 10", "+fo"},
};

std::vector<fs::path> corpusFiles()
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(corpusDirectory, error)) {
        std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".dcm" || entry.path().filename() == "DICOMDIR"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Opens a file as Part 10 or, failing that, headerless in one of the encodings.
DCM_OBJECT *openAny(const fs::path &file)
{
    for (unsigned long opt : {DCM_PART10HEADER, DCM_ORDERLITTLE, DCM_ORDERLITTLEEXPLICIT, DCM_ORDERBIGEXPLICIT}) {
        DCM_OBJECT *object = nullptr;
        CONDITION cond = DCM_OpenFile(file.c_str(), opt, &object);
        COND_PopCondition(TRUE);
        if (cond == DCM_NORMAL) return object;
    }
    return nullptr;
}

// The nodes of a list in order (the standard walk, which moves the list's cursor).
template <typename Node> std::vector<Node *> nodesOf(LST_HEAD **list)
{
    std::vector<Node *> nodes;
    auto *node = static_cast<Node *>(LST_Head(list));
    if (node != nullptr) LST_Position(list, node);
    for (; node != nullptr; node = static_cast<Node *>(LST_Next(list))) nodes.push_back(node);
    return nodes;
}

// The elements of an object in order, group lengths aside.
std::vector<DCM_ELEMENT_ITEM *> elementsOf(DCM_OBJECT *object)
{
    std::vector<DCM_ELEMENT_ITEM *> elements;
    for (DCM_GROUP_ITEM *group : nodesOf<DCM_GROUP_ITEM>(&object->groupList))
        for (DCM_ELEMENT_ITEM *e : nodesOf<DCM_ELEMENT_ITEM>(&group->elementList))
            if (DCM_TAG_ELEMENT(e->element.tag) != 0) elements.push_back(e);
    return elements;
}

std::vector<DCM_OBJECT *> itemsOf(DCM_ELEMENT_ITEM *sequence)
{
    std::vector<DCM_OBJECT *> items;
    LST_HEAD *list = sequence->element.d.sq;
    if (list != nullptr)
        for (DCM_SEQUENCE_ITEM *item : nodesOf<DCM_SEQUENCE_ITEM>(&list)) items.push_back(item->object);
    return items;
}

std::vector<unsigned char> valueOf(DCM_OBJECT **object, const DCM_ELEMENT &stored)
{
    std::vector<unsigned char> value(stored.length);
    DCM_ELEMENT e = stored;
    e.d.ot = value.data();
    U32 returned = 0;
    void *ctx = nullptr;
    EXPECT_EQ(DCM_GetElementValue(object, &e, &returned, &ctx), DCM_NORMAL) << std::hex << stored.tag;
    return value;
}

// Whether a sequence lies where the dictionary names another VR: an implicit VR
// stream cannot carry that, and the decoder then meets an undefined length. (One
// whose tag the dictionary lacks is read back as a sequence.)
bool hasSequenceTheDictionaryContradicts(DCM_OBJECT *object)
{
    for (DCM_ELEMENT_ITEM *item : elementsOf(object)) {
        if (item->element.representation != DCM_SQ) continue;
        DCM_ELEMENT e = item->element;
        if (DCM_LookupElement(&e) != DCM_NORMAL) COND_PopCondition(FALSE);
        else if (e.representation != DCM_SQ) return true;
        for (DCM_OBJECT *inner : itemsOf(item))
            if (hasSequenceTheDictionaryContradicts(inner)) return true;
    }
    return false;
}

bool hasEncapsulatedPixels(DCM_OBJECT **object)
{
    DCM_ELEMENT_ITEM *pixels = locateElement(object, DCM_MAKETAG(0x7FE0, 0x0010));
    return pixels != nullptr && pixels->element.length == 0xFFFFFFFF;
}

void expectSameContent(DCM_OBJECT **first, DCM_OBJECT **second)
{
    std::vector<DCM_ELEMENT_ITEM *> a = elementsOf(*first), b = elementsOf(*second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const DCM_ELEMENT &x = a[i]->element, &y = b[i]->element;
        SCOPED_TRACE(testing::Message() << "element " << std::hex << x.tag);
        ASSERT_EQ(x.tag, y.tag);
        // an implicit VR stream does not carry the VR of an element the dictionary lacks,
        // nor of a context-dependent one that the context rules leave open
        if (y.representation != DCM_UNKNOWN && y.representation != DCM_CTX)
            EXPECT_EQ(x.representation, y.representation);
        if (x.representation == DCM_SQ) {
            std::vector<DCM_OBJECT *> itemsA = itemsOf(a[i]), itemsB = itemsOf(b[i]);
            ASSERT_EQ(itemsA.size(), itemsB.size());
            for (size_t k = 0; k < itemsA.size(); ++k) expectSameContent(&itemsA[k], &itemsB[k]);
            continue;
        }
        ASSERT_EQ(x.length, y.length);
        if (x.length == 0xFFFFFFFF) {
            EXPECT_EQ(a[i]->sourceLength, b[i]->sourceLength); // encapsulated pixel data
            continue;
        }
        // the decoder holds FL and FD values in the byte order of their stream, so
        // the held bytes differ between streams of different order; dcmdump checks
        // them in the written files
        if (x.representation == DCM_FL || x.representation == DCM_FD) continue;
        EXPECT_EQ(valueOf(first, x), valueOf(second, y));
    }
}

class CorpusRoundTrip : public ::testing::Test {
protected:
    std::string directory;

    void SetUp() override
    {
        if (!fs::is_directory(corpusDirectory))
            GTEST_SKIP() << "pydicom's test files are not installed (" << corpusDirectory << ")";
        COND_PopCondition(TRUE);
        char name[] = "/tmp/kaj_corpus_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
    }
    void TearDown() override
    {
        if (!directory.empty()) fs::remove_all(directory);
        COND_PopCondition(TRUE);
    }

    // Writes every file that decodes in every encoding and hands the original object
    // and the written file to check. Big endian is left out for encapsulated pixel
    // data (its fragments keep their own order), implicit VR for sequences that
    // the dictionary names otherwise, Part 10 for transfer syntaxes it cannot write.
    template <typename Check> void forEachWrittenFile(Check check)
    {
        int decoded = 0, writtenFiles = 0;
        std::vector<fs::path> files = corpusFiles();
        for (const fs::path &file : files) {
            DCM_OBJECT *original = openAny(file);
            if (original == nullptr) continue;
            ++decoded;
            for (const Encoding &encoding : encodings) {
                if (encoding.opt == DCM_ORDERBIGEXPLICIT && hasEncapsulatedPixels(&original)) continue;
                if (encoding.opt == DCM_ORDERLITTLE && hasSequenceTheDictionaryContradicts(original)) continue;
                if (encoding.opt == DCM_PART10HEADER && original->metaTransferSyntax == 0) continue;
                SCOPED_TRACE(file.filename().string() + " written in " + encoding.name);
                std::string written = directory + "/" + file.filename().string();
                ASSERT_EQ(DCM_WriteFile(&original, encoding.opt, written.c_str()), DCM_NORMAL);
                check(&original, file, written, encoding);
                ++writtenFiles;
                COND_PopCondition(TRUE);
            }
            DCM_CloseObject(&original);
        }
        std::printf("%d of %zu corpus files decoded, %d files written and checked\n", decoded, files.size(),
                writtenFiles);
        EXPECT_GE(decoded, 20) << "too few corpus files decoded";
    }
};

TEST_F(CorpusRoundTrip, DecodedAgainWithTheSameElementsAndValues)
{
    forEachWrittenFile([](DCM_OBJECT **original, const fs::path &, const std::string &written,
                               const Encoding &encoding) {
        DCM_OBJECT *again = nullptr;
        ASSERT_EQ(DCM_OpenFile(written.c_str(), encoding.opt, &again), DCM_NORMAL);
        expectSameContent(original, &again);
        DCM_CloseObject(&again);
    });
}

// The value dcmdump prints for a top-level tag (its line is not indented): the
// text inside [ ] for strings, the number otherwise.
std::string dcmdumpValue(const std::string &dump, const char *tag)
{
    size_t line = dump.find(std::string("\n(") + tag + ")");
    if (line == std::string::npos) return "<absent>";
    size_t start = line + 1 + 12 + 3; // "(gggg,eeee) VR "
    if (dump[start] == '(') return ""; // (no value available)
    if (dump[start] == '[') return dump.substr(start + 1, dump.find(']', start) - start - 1);
    return dump.substr(start, dump.find(' ', start) - start);
}

// The floating point values of the top-level FL and FD lines of a dump, by tag.
std::map<std::string, std::string> floatValues(const std::string &dump)
{
    std::map<std::string, std::string> values;
    for (size_t line = 0; line < dump.size(); line = dump.find('\n', line) + 1) {
        if (dump.compare(line, 1, "(") != 0 || dump.size() < line + 15) continue;
        std::string vr = dump.substr(line + 12, 2);
        if (vr != "FL" && vr != "FD") continue;
        size_t end = dump.find('#', line);
        std::string value = dump.substr(line + 15, end - line - 15);
        value.erase(value.find_last_not_of(' ') + 1);
        values[dump.substr(line + 1, 9)] = value;
        if (dump.find('\n', line) == std::string::npos) break;
    }
    return values;
}

// The same value as the library reads it: text trimmed, US as a number.
std::string libraryValue(DCM_OBJECT **object, DCM_TAG tag)
{
    DCM_ELEMENT_ITEM *item = locateElement(object, tag);
    if (item == nullptr) return "<absent>";
    char text[128] = "";
    DCM_ELEMENT e = item->element;
    e.length = sizeof text;
    e.d.string = text;
    EXPECT_EQ(DCM_ParseObject(object, &e, 1, nullptr, 0, nullptr), DCM_NORMAL);
    if (e.representation == DCM_US) {
        U16 value;
        std::memcpy(&value, text, 2);
        return std::to_string(value);
    }
    return text;
}

TEST_F(CorpusRoundTrip, DcmdumpReadsEveryWrittenFile)
{
    if (access(dcmdump, X_OK) != 0) GTEST_SKIP() << "dcmdump (dcmtk) is not installed";
    const std::pair<DCM_TAG, const char *> keys[] = {
        {DCM_MAKETAG(0x0008, 0x0018), "0008,0018"}, {DCM_MAKETAG(0x0008, 0x0060), "0008,0060"},
        {DCM_MAKETAG(0x0010, 0x0010), "0010,0010"}, {DCM_MAKETAG(0x0010, 0x0020), "0010,0020"},
        {DCM_MAKETAG(0x0028, 0x0010), "0028,0010"}, {DCM_MAKETAG(0x0028, 0x0011), "0028,0011"},
    };
    fs::path lastSource;
    std::map<std::string, std::string> expected; // the FL and FD values of lastSource
    forEachWrittenFile([&](DCM_OBJECT **original, const fs::path &source, const std::string &written,
                                const Encoding &encoding) {
        std::string command = std::string(dcmdump) + " -M +Un +oi " + encoding.dcmdumpOptions;
        int status = -1;
        std::string dump = commandOutput(command + " '" + written + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << dump;
        EXPECT_EQ(dump.find("E: "), std::string::npos) << dump;
        for (const auto &key : keys)
            EXPECT_EQ(dcmdumpValue(dump, key.second), libraryValue(original, key.first)) << key.second << "\n" << dump;

        // every FL and FD value reads as dcmdump reads it in the source file
        if (source != lastSource) {
            int sourceStatus = -1;
            std::string sourceDump = commandOutput(std::string(dcmdump) + " -M '" + source.string() + "' 2>/dev/null", &sourceStatus);
            expected = sourceStatus == 0 ? floatValues(sourceDump) : std::map<std::string, std::string>();
            lastSource = source;
        }
        for (const auto &[tag, value] : floatValues(dump)) {
            auto found = expected.find(tag);
            if (found != expected.end()) EXPECT_EQ(value, found->second) << tag;
        }
    });
}

} // namespace
