// Tests of the text representation set and of joining a caller's string
// list into one backslash-separated value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// Walks the enum by its integer values, so a value between DCM_AE and DCM_DLM that is not in the
// array is expected to count as non-text.
TEST(IsString, TextRepresentationsOnly)
{
    const DCM_VALUEREPRESENTATION strings[] = {DCM_AE, DCM_AS, DCM_CS, DCM_DA, DCM_DS, DCM_DT, DCM_IS,
                                               DCM_LO, DCM_LT, DCM_PN, DCM_SH, DCM_ST, DCM_TM, DCM_UI};
    for (int vr = DCM_AE; vr <= DCM_DLM; vr++) {
        bool expected = std::find(std::begin(strings), std::end(strings), vr) != std::end(strings);
        EXPECT_EQ(DCM_IsString((DCM_VALUEREPRESENTATION)vr) != FALSE, expected) << vr;
    }
    EXPECT_FALSE(DCM_IsString((DCM_VALUEREPRESENTATION)99));
    EXPECT_FALSE(DCM_IsString((DCM_VALUEREPRESENTATION)-1));
}

class ListToString : public ::testing::Test {
protected:
    LST_HEAD *list = nullptr;

    void SetUp() override
    {
        // Clears the condition stack, so that COND_NORMAL from a later COND_PopCondition(FALSE)
        // means the calls under test pushed nothing.
        COND_PopCondition(TRUE);
        list = LST_Create();
    }
    void TearDown() override
    {
        // A test that stops at an ASSERT can leave nodes behind, so they are freed before the
        // list.
        freeNodes(&list);
        LST_Destroy(&list);
        COND_PopCondition(TRUE);
    }
    // The nodes come from calloc and belong to the list; each value must fit TextNode::text with
    // its terminator, as strcpy checks no length.
    void fill(const std::vector<const char *> &values)
    {
        for (const char *value : values) {
            auto *node = static_cast<TextNode *>(calloc(1, sizeof(TextNode)));
            strcpy(node->text, value);
            LST_Enqueue(&list, node);
        }
    }
};

TEST_F(ListToString, JoinsWithBackslashes)
{
    struct Case {
        std::vector<const char *> values;
        const char *joined;
    } cases[] = {
        {{"X", "Y", "Z"}, "X\\Y\\Z"},
        {{"A", "BC", ""}, "A\\BC\\"},  // the empty last value's separator becomes the terminator
        {{"", "Q"}, "\\Q"},
        {{""}, ""},
        {{"ONLY"}, "ONLY"},
    };
    for (const Case &c : cases) {
        fill(c.values);
        // Starts from a non-null dummy, so the result proves that the call wrote the pointer.
        char *joined = reinterpret_cast<char *>(1);
        EXPECT_EQ(DCM_ListToString(list, textOffset, &joined), DCM_NORMAL);
        ASSERT_NE(joined, nullptr);
        EXPECT_STREQ(joined, c.joined);
        // The joined string is the caller's to free.
        free(joined);
        // The next case reuses the list and needs it empty.
        while (void *node = LST_Dequeue(&list))
            free(node);
    }
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
}

TEST_F(ListToString, NoNodesGiveNoString)
{
    char *joined = reinterpret_cast<char *>(1);
    EXPECT_EQ(DCM_ListToString(list, textOffset, &joined), DCM_NORMAL);
    EXPECT_EQ(joined, nullptr);
    joined = reinterpret_cast<char *>(1);
    EXPECT_EQ(DCM_ListToString(nullptr, textOffset, &joined), DCM_NORMAL);
    EXPECT_EQ(joined, nullptr);
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);

    // With a node on the list, only the null output pointer can cause the error.
    fill({"A"});
    EXPECT_EQ(DCM_ListToString(list, textOffset, nullptr), DCM_NULLADDRESS);
    EXPECT_EQ(topText(), "DCM NULL address passed to routine DCM_ListToString");
}

} // namespace
