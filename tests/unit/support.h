// Shared by the unit suites: element builders, condition stack reads, captured
// output, temporary files, an in-memory caller stream and the output of commands.
#ifndef KAJ_TEST_SUPPORT_H
#define KAJ_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"

using Bytes = std::vector<unsigned char>;

// ---- elements -----------------------------------------------------------------

// An element of length bytes whose value stays at value (an add copies it).
inline DCM_ELEMENT makeElement(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value, U32 length)
{
    DCM_ELEMENT e{};
    e.tag = tag;
    e.representation = vr;
    e.multiplicity = 1;
    e.length = length;
    e.d.ot = const_cast<void *>(value);
    return e;
}

inline CONDITION addElement(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value,
                            U32 length)
{
    DCM_ELEMENT e = makeElement(tag, vr, value, length);
    return DCM_AddElement(object, &e);
}

// A text added as it stands, without a terminator or pad.
inline CONDITION addText(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
{
    return addElement(object, tag, vr, text, static_cast<U32>(std::strlen(text)));
}

// A sequence value whose items each hold one Referenced SOP Instance UID; the
// element it is added with takes the list over.
inline LST_HEAD *instanceItems(const std::vector<const char *> &uids)
{
    LST_HEAD *items = LST_Create();
    for (const char *uid : uids) {
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(std::calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
        EXPECT_EQ(DCM_CreateObject(&item->object, 0), DCM_NORMAL);
        EXPECT_EQ(addText(&item->object, DCM_MAKETAG(0x0008, 0x1155), DCM_UI, uid), DCM_NORMAL);
        EXPECT_EQ(LST_Enqueue(&items, item), LST_NORMAL);
    }
    return items;
}

inline CONDITION addSequence(DCM_OBJECT **object, DCM_TAG tag, const std::vector<const char *> &uids)
{
    DCM_ELEMENT e = makeElement(tag, DCM_SQ, nullptr, 0);
    e.d.sq = instanceItems(uids);
    return DCM_AddElement(object, &e);
}

// A caller's string node: the text sits behind a field of the caller's own.
struct TextNode {
    void *reserved[2];
    int serial;
    char text[20];
};
constexpr long textOffset = offsetof(TextNode, text);

// Takes every node off list and frees it; the list stays.
inline void freeNodes(LST_HEAD **list)
{
    while (void *node = LST_Dequeue(list))
        free(node);
}

// A suite whose tests each start from a clear condition stack and a new empty
// object (made with the suite's options), which is closed after the test.
class ObjectTest : public ::testing::Test {
protected:
    explicit ObjectTest(unsigned long options = 0) : options_(options) {}

    void SetUp() override
    {
        COND_PopCondition(TRUE);
        ASSERT_EQ(DCM_CreateObject(&object, options_), DCM_NORMAL);
    }
    void TearDown() override
    {
        if (object != nullptr)
            EXPECT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
        COND_PopCondition(TRUE);
    }

    DCM_OBJECT *object = nullptr;

private:
    unsigned long options_;
};

// ---- the condition stack ------------------------------------------------------

using Stack = std::vector<std::pair<CONDITION, std::string>>;

// The condition stack, newest entry first; the stack is left as it is.
inline Stack conditions()
{
    static Stack *entries;
    Stack out;
    entries = &out;
    COND_ExtractConditions([](CONDITION code, char *text) -> CONDITION {
        entries->emplace_back(code, text);
        return 1;
    });
    return out;
}

// The codes of the condition stack, newest first.
inline std::vector<CONDITION> conditionCodes()
{
    std::vector<CONDITION> codes;
    for (const auto &entry : conditions())
        codes.push_back(entry.first);
    return codes;
}

// The texts of the condition stack, newest first.
inline std::vector<std::string> conditionTexts()
{
    std::vector<std::string> texts;
    for (const auto &entry : conditions())
        texts.push_back(entry.second);
    return texts;
}

// The newest condition's text; empty when the stack is.
inline std::string topText()
{
    CONDITION code;
    char text[256] = "";
    COND_TopCondition(&code, text, sizeof text);
    return text;
}

// ---- captured output ----------------------------------------------------------

// What action writes to standard error (or standard output) while it runs.
template <typename Action> std::string stderrOf(Action action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

template <typename Action> std::string stdoutOf(Action action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// ---- files and commands -------------------------------------------------------

// A new file under /tmp holding size bytes; its path, or an empty one (and a
// failure) when it cannot be written. The caller removes it.
inline std::string temporaryFile(const void *bytes, size_t size)
{
    char path[] = "/tmp/kajtestXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create a temporary file";
        return "";
    }
    bool written = write(fd, bytes, size) == static_cast<ssize_t>(size);
    close(fd);
    if (!written) {
        ADD_FAILURE() << "cannot write " << size << " bytes to " << path;
        unlink(path);
        return "";
    }
    return path;
}

inline std::string temporaryFile(const Bytes &bytes) { return temporaryFile(bytes.data(), bytes.size()); }

// Everything a stream holds from where it stands; closer's result (a command's
// wait status for pclose) in *status.
inline std::string drain(FILE *stream, int (*closer)(FILE *), int *status = nullptr)
{
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        text.append(chunk, n);
    int result = closer(stream);
    if (status != nullptr)
        *status = result;
    return text;
}

// A file's bytes; empty when it cannot be read.
inline std::string fileText(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    return file != nullptr ? drain(file, std::fclose) : std::string();
}

inline Bytes fileBytes(const std::string &path)
{
    std::string text = fileText(path);
    return Bytes(text.begin(), text.end());
}

// What a shell command writes to standard output; its wait status in *status.
inline std::string commandOutput(const std::string &command, int *status = nullptr)
{
    FILE *pipe = popen(command.c_str(), "r");
    return pipe != nullptr ? drain(pipe, pclose, status) : std::string();
}

// ---- a caller's stream --------------------------------------------------------

// Bytes in memory behind the seek and read callbacks of an object or a read;
// it notes every seek and every length asked for.
struct MemoryStream {
    Bytes bytes;
    size_t position = 0;
    std::vector<S32> seeks;
    std::vector<U32> reads;
    U32 overstated = 0; // added to every count delivered
};

// flag 0 seeks from the start, any other from the current position.
inline CONDITION seekStream(void *ctx, S32 offset, int flag)
{
    auto *s = static_cast<MemoryStream *>(ctx);
    s->seeks.push_back(offset);
    s->position = flag == 0 ? static_cast<size_t>(offset) : s->position + offset;
    return DCM_NORMAL;
}

inline CONDITION readStream(void *ctx, void *buffer, U32 length, U32 *returned)
{
    auto *s = static_cast<MemoryStream *>(ctx);
    s->reads.push_back(length);
    size_t n = s->position >= s->bytes.size() ? 0 : std::min<size_t>(length, s->bytes.size() - s->position);
    std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    *returned = static_cast<U32>(n) + s->overstated;
    return DCM_NORMAL;
}

#endif
