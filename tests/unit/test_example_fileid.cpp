// Tests of the C example's join of a DICOMDIR's Referenced File ID to the
// DICOMDIR's folder: the path stays inside the folder or the ID is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fileid.h"

namespace {

TEST(ExampleFileID, JoinsComponentsWithTheSeparatorAndRefusesWaysOut)
{
    // A backslash separates the components of an ID and is doubled in C source, so the first row
    // has three components. A slash is no separator in an ID and is refused within a component, as
    // it would act as one in the resulting path.
    const struct {
        const char *id;
        const char *path;  // null when refused
        const char *why;
    } cases[] = {
        {"77654033\\CR1\\6154", "dir/77654033/CR1/6154", nullptr},
        {"IMG1", "dir/IMG1", nullptr},
        {"Mixed\\Case.dcm", "dir/Mixed/Case.dcm", nullptr},
        {"..\\etc\\passwd", nullptr, "a \"..\" component would leave the DICOMDIR's folder"},
        {"A\\..\\..\\B", nullptr, "a \"..\" component would leave the DICOMDIR's folder"},
        {"\\ROOT\\IMG", nullptr, "the ID is absolute"},
        {"/etc/passwd", nullptr, "the ID is absolute"},
        {"C:\\IMG", nullptr, "the ID is absolute"},
        {"", nullptr, "the ID has an empty component"},
        {"A\\\\B", nullptr, "the ID has an empty component"},
        {"A\\", nullptr, "the ID has an empty component"},
        {"A/../../B", nullptr, "a component holds a path separator"},
        {"A\\B/C", nullptr, "a component holds a path separator"},
    };
    for (const auto &c : cases) {
        char path[64] = "unchanged";
        // Reset for each row, so a reason left from an earlier refusal can't satisfy the
        // comparison below.
        const char *why = nullptr;
        int result = joinFileID("dir", c.id, path, sizeof path, &why);
        if (c.path != nullptr) {
            EXPECT_EQ(result, 0) << c.id << ": " << (why != nullptr ? why : "");
            EXPECT_STREQ(path, c.path) << c.id;
        } else {
            EXPECT_EQ(result, -1) << c.id;
            EXPECT_STREQ(why, c.why) << c.id;
        }
    }
}

TEST(ExampleFileID, APathLongerThanTheBufferIsRefused)
{
    // "dir/" and 40 letters need 45 bytes with the terminator, more than the 32 available.
    std::string id(40, 'A');
    char path[32];
    const char *why = nullptr;
    EXPECT_EQ(joinFileID("dir", id.c_str(), path, sizeof path, &why), -1);
    EXPECT_STREQ(why, "the path is too long");
    // The exact limit: "dir/A" takes 5 characters and a terminator, so 6 bytes suffice, while
    // "dir/AB" needs 7.
    EXPECT_EQ(joinFileID("dir", "A", path, 6, &why), 0);
    EXPECT_STREQ(path, "dir/A");
    EXPECT_EQ(joinFileID("dir", "AB", path, 6, &why), -1);
}

// A link inside the folder that leads out of it is refused; one that stays
// inside, and a path that does not exist yet, are not.
TEST(ExampleFileID, LinksOutOfTheFolderAreRefused)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/kaj_fileid_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern, folder = base + "/media";
    // Both links are relative and resolve from the media folder: OUT leads to its sibling outside,
    // IN to the folder A within.
    ASSERT_EQ(system(("mkdir -p " + folder + "/A " + base + "/outside && touch " + folder + "/A/IMG " + base +
                      "/outside/SECRET && ln -s ../outside " + folder + "/OUT && ln -s A " + folder + "/IN")
                             .c_str()),
              0);
    const struct {
        const char *id;
        int result;
    } cases[] = {{"A\\IMG", 0}, {"IN\\IMG", 0}, {"MISSING", 0}, {"OUT\\SECRET", -1}, {"OUT", -1}};
    for (const auto &c : cases) {
        char path[256];
        const char *why = nullptr;
        // Every ID here passes the join, which judges only the text. A link is found out only by
        // staysInFolder, so a caller needs both steps, in this order.
        ASSERT_EQ(joinFileID(folder.c_str(), c.id, path, sizeof path, &why), 0) << c.id;
        EXPECT_EQ(staysInFolder(folder.c_str(), path, &why), c.result) << c.id;
        if (c.result != 0)
            EXPECT_STREQ(why, "a symbolic link leads it out of the DICOMDIR's folder") << c.id;
    }
    EXPECT_EQ(system(("rm -rf " + base).c_str()), 0);
}

}  // namespace
