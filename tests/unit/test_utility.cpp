// Tests of the utility module: wildcard conversion and matching, date and time
// conversions and range matching, today's texts and timestamps.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "utility.h"

namespace {

// UTL_ConvertRegex returns a heap buffer that its caller must free, so this helper copies the text
// and frees the buffer before any comparison. A null result is recorded as a failure but read as
// an empty text, because building a std::string from a null pointer is undefined.
std::string converted(const char *pattern)
{
    char *regex = UTL_ConvertRegex(pattern);
    EXPECT_NE(regex, nullptr);
    std::string text = regex != nullptr ? regex : "";
    std::free(regex);
    return text;
}

TEST(ConvertRegex, TranslatesWildcardsAndEscapes)
{
    // The patterns pass through C++ escaping first, so "\\\\" reaches the converter as two
    // backslashes. In the first case the leading * becomes ".*", the final ? becomes ".", and ^
    // and $ are added around the whole.
    const struct {
        const char *pattern;
        const char *regex;
    } cases[] = {
        {"*SMITH?", "^.*SMITH.$"},
        {"A.B", "^A\\.B$"},
        {"[x]", "^\\[x\\]$"},
        {"AB\\", "^AB$"},             // a lone trailing backslash vanishes
        {"\\\\", "^\\\\$"},           // an escaped backslash stays literal
        {"\\*\\?", "^\\*?$"},         // escaped wildcards
        {"\\.", "^\\.$"},             // a full stop is quoted whether escaped or not
        {"\\a", "^\\a$"},             // an escaped ordinary character keeps its backslash
        {"", "^$"},
    };
    for (const auto &c : cases) EXPECT_EQ(converted(c.pattern), c.regex) << c.pattern;
}

TEST(ConvertRegex, LongPatternsGrowTheBuffer)
{
    // Every character below emits two, so the output crosses many 128-byte steps.
    std::string pattern(5000, '*');
    // The tail after the 5000 stars shows that text appended after many growths still lands in the
    // right place.
    pattern += "x.";
    std::string expected = "^";
    for (int i = 0; i < 5000; i++) expected += ".*";
    expected += "x\\.$";
    EXPECT_EQ(converted(pattern.c_str()), expected);

    // Each dot turns into two characters and the anchors add two more, so outputs run through
    // every even length from 242 to 520. That takes the text and its terminator across the 256,
    // 384 and 512 boundaries one pattern at a time, where a size check that is off by one would
    // show.
    for (size_t length = 120; length < 260; length++) {
        std::string dots(length, '.');
        EXPECT_EQ(converted(dots.c_str()).size(), 2 * length + 2) << length;
    }
}

TEST(RegexMatch, WholeValueMustMatch)
{
    // The anchors added by the conversion make a partial match fail: "DOE" does not match
    // "DOE^JOHN", and "DOE*" does not match a value with a letter in front. A ? needs exactly one
    // character, so "D?E" refuses "DE".
    const struct {
        const char *pattern;
        const char *value;
        CONDITION expected;
    } cases[] = {
        {"DOE*", "DOE^JOHN", UTL_MATCH},
        {"DOE*", "XDOE^JOHN", UTL_NOMATCH},
        {"DOE", "DOE^JOHN", UTL_NOMATCH},
        {"", "", UTL_MATCH},
        {"", "A", UTL_NOMATCH},
        {"D?E", "DOE", UTL_MATCH},
        {"D?E", "DE", UTL_NOMATCH},
        {"A.B", "AxB", UTL_NOMATCH},
        {"A.B", "A.B", UTL_MATCH},
        {"\\*", "*", UTL_MATCH},
        {"\\*", "x", UTL_NOMATCH},
        {"1.2.*", "1.2.840", UTL_MATCH},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UTL_RegexMatch(c.pattern, c.value), c.expected) << c.pattern << " / " << c.value;
}

// Only the wildcards are operators: characters that some regular-expression
// dialects treat as operators, escaped or not, match themselves.
TEST(RegexMatch, OtherCharactersStandForThemselves)
{
    // A case such as "A+B" against "AAB" would match if the plus were taken as a repetition. The
    // pairs therefore test both that the literal text matches and that the operator reading does
    // not.
    const struct {
        const char *pattern;
        const char *value;
        CONDITION expected;
    } cases[] = {
        {"A+B", "A+B", UTL_MATCH},
        {"A+B", "AAB", UTL_NOMATCH},
        {"A\\?B", "A?B", UTL_MATCH},
        {"A\\?B", "AB", UTL_NOMATCH},
        {"A\\+B", "A+B", UTL_MATCH},
        {"a\\|b", "a|b", UTL_MATCH},
        {"a\\|b", "a", UTL_NOMATCH},
        {"A\\{2\\}", "A{2}", UTL_MATCH},
        {"\\w", "w", UTL_MATCH},
        {"\\w", "x", UTL_NOMATCH},
        {"\\1", "1", UTL_MATCH},
        {"A|B(C){2}^$", "A|B(C){2}^$", UTL_MATCH},
        {"A*C", "A\nBC", UTL_MATCH},  // any sequence, line ends included
    };
    for (const auto &c : cases)
        EXPECT_EQ(UTL_RegexMatch(c.pattern, c.value), c.expected) << c.pattern << " / " << c.value;
}

// A pattern that cannot be compiled and a null argument give the same UTL_NOMATCH as an ordinary
// mismatch, so a caller cannot tell these cases apart by the result.
TEST(RegexMatch, FailuresGiveNoMatch)
{
    EXPECT_EQ(UTL_RegexMatch("A\\(", "A("), UTL_NOMATCH);  // does not compile
    EXPECT_EQ(UTL_RegexMatch(nullptr, "A"), UTL_NOMATCH);
    EXPECT_EQ(UTL_RegexMatch("A", nullptr), UTL_NOMATCH);
    // Each ? stands for one character, so 4000 of them match a value of exactly 4000 characters. A
    // limit on the pattern length would appear here as UTL_NOMATCH.
    std::string pattern(4000, '?');
    std::string value(4000, 'v');
    EXPECT_EQ(UTL_RegexMatch(pattern.c_str(), value.c_str()), UTL_MATCH);
}

TEST(DateConversion, NumbersAndTextsRoundTrip)
{
    // The number keeps the layout of eight decimal digits, and missing or unreadable parts count
    // as zero: "199803" gives 1998 * 10000 + 3 * 100 + 0 = 19980300.
    EXPECT_EQ(UTL_ConvertDatetoLong("19980313"), 19980313);
    EXPECT_EQ(UTL_ConvertDatetoLong("1998"), 19980000);
    EXPECT_EQ(UTL_ConvertDatetoLong("199803"), 19980300);
    EXPECT_EQ(UTL_ConvertDatetoLong("1998xx13"), 19980013);
    EXPECT_EQ(UTL_ConvertDatetoLong("19981399"), 19981399);  // no calendar check
    EXPECT_EQ(UTL_ConvertDatetoLong(""), 0);

    char text[9];
    // The year 0001 matters here: its number is only 10101, so the way back must pad with zeros to
    // reach eight digits again.
    for (const char *date : {"19980313", "00010101", "20261231"}) {
        UTL_ConvertLongtoDate(UTL_ConvertDatetoLong(date), text);
        EXPECT_STREQ(text, date);
    }
    // The number is not a count of days. Adding 5 changes its last digits, which yields a real
    // date only while the day stays inside the month.
    UTL_ConvertLongtoDate(20000101 + 5, text);
    EXPECT_STREQ(text, "20000106");
}

TEST(TimeConversion, TextsToSeconds)
{
    // Fields are taken two digits at a time, and a lone last digit counts at its face value:
    // "13451" is 13 h 45 min 1 s and "1" is one hour. Parsing stops at the first character that
    // does not fit, so "13:45:01" keeps only its hours.
    const struct {
        const char *time;
        double seconds;
    } cases[] = {
        {"13", 13 * 3600.0},
        {"1345", 13 * 3600.0 + 45 * 60},
        {"134501", 13 * 3600.0 + 45 * 60 + 1},
        {"134501.5", 13 * 3600.0 + 45 * 60 + 1.5},
        {"134501.123456", 13 * 3600.0 + 45 * 60 + 1.123456},
        {"134501.1234567", 13 * 3600.0 + 45 * 60 + 1.123456},  // six fraction digits at most
        {"134501.", 13 * 3600.0 + 45 * 60 + 1},
        {"134501x5", 13 * 3600.0 + 45 * 60 + 1},
        {"13:45:01", 13 * 3600.0},  // separators end the parse
        {"13451", 13 * 3600.0 + 45 * 60 + 1},
        {"1", 3600.0},
        {"", 0.0},
    };
    // The comparison allows a few units in the last place, since a parsed fraction and the sum in
    // the table may round differently.
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(UTL_ConvertTimetoFloat(c.time), c.seconds) << c.time;
}

TEST(TimeConversion, SecondsToTexts)
{
    const struct {
        double seconds;
        const char *time;
    } cases[] = {
        {13 * 3600.0 + 45 * 60 + 1.5, "134501.500000"},
        {0.0, "000000.000000"},
        {86399.999999, "235959.999999"},
        {3723.25, "010203.250000"},
    };
    // Six digits, the point, six fraction digits and the terminator take 14 bytes.
    char text[14];
    for (const auto &c : cases) {
        UTL_ConvertFloattoTime(c.seconds, text);
        EXPECT_STREQ(text, c.time) << c.seconds;
    }
}

TEST(TimeConversion, OutOfRangeSecondsStayInTheBuffer)
{
    // These values have no proper time text: negative, longer than a day, too large for an
    // integer, not a number, or, like 59.9999996, rounded up to 60.000000 at six decimals. Only
    // the bounds of the output are checked, not its wording.
    for (double seconds : {-0.5, 1e6, 1e300, -1e300, 59.9999996, double(NAN)}) {
        char text[16];
        // The filler makes a write past the 14 bytes a caller provides visible at index 14.
        std::memset(text, '#', sizeof text);
        UTL_ConvertFloattoTime(seconds, text);
        EXPECT_LE(std::strlen(text), 13u) << seconds;
        EXPECT_EQ(text[14], '#') << seconds;
    }
}

TEST(SqueezeBlanks, RemovesEveryBlank)
{
    // The text is squeezed in place, so it has to be a writable array and not a string literal.
    char text[] = "  1 9 9 8 0313  ";
    UTL_SqueezeBlanks(text);
    EXPECT_STREQ(text, "19980313");
    char none[] = "";
    UTL_SqueezeBlanks(none);
    EXPECT_STREQ(none, "");
}

TEST(DateMatch, RangesAndSingleValues)
{
    // A missing bound leaves that side open, and both given bounds are inclusive. With the final
    // dash in "20260101-20261231-" the second date no longer limits anything, so 20270615 matches,
    // while 20250615 still fails against the start.
    const struct {
        const char *range;
        const char *value;
        CONDITION expected;
    } cases[] = {
        {"20260101-20261231", "20260101", UTL_MATCH},
        {"20260101-20261231", "20260615", UTL_MATCH},
        {"20260101-20261231", "20261231", UTL_MATCH},
        {"20260101-20261231", "20270101", UTL_NOMATCH},
        {"20260101-20261231", "20251231", UTL_NOMATCH},
        {"-20251231", "20260615", UTL_NOMATCH},
        {"-20261231", "20260615", UTL_MATCH},
        {"20260101-", "20260615", UTL_MATCH},
        {"20270101-", "20260615", UTL_NOMATCH},
        {"20260615", "20260615", UTL_MATCH},
        {"20260615", "20260616", UTL_NOMATCH},
        {"2026 06 15", "20260615", UTL_MATCH},
        {" 20260101 - 20261231 ", "20260615", UTL_MATCH},
        {"2026-", "20260615", UTL_MATCH},             // a short start date counts as 20260000
        {"20260101-20261231-", "20250615", UTL_NOMATCH},  // a final dash makes an open range
        {"20260101-20261231-", "20270615", UTL_MATCH},
    };
    for (const auto &c : cases) {
        // UTL_DateMatch removes blanks from the value in place, so each literal is copied into a
        // writable buffer first.
        char value[32];
        std::strcpy(value, c.value);
        EXPECT_EQ(UTL_DateMatch(c.range, value), c.expected) << c.range << " / " << c.value;
    }
}

TEST(DateMatch, SqueezesTheCallersValue)
{
    // The caller's own text loses its blanks, both for a range and for a single value, so it
    // cannot be relied on to keep its spacing after the call.
    char value[] = "2026 06 15";
    EXPECT_EQ(UTL_DateMatch("20260101-20261231", value), UTL_MATCH);
    EXPECT_STREQ(value, "20260615");
    char single[] = " 2026 06 15";
    EXPECT_EQ(UTL_DateMatch("20260615", single), UTL_MATCH);
    EXPECT_STREQ(single, "20260615");
    EXPECT_EQ(UTL_DateMatch(nullptr, single), UTL_NOMATCH);
    EXPECT_EQ(UTL_DateMatch("20260615", nullptr), UTL_NOMATCH);
}

TEST(TimeMatch, ComparesSecondsOfTheDay)
{
    // An hour alone as upper bound means its first instant: 17 is 61200 seconds, so "170000" still
    // matches and one microsecond more does not. A value such as 1730 would lie outside "08-17".
    const struct {
        const char *range;
        const char *value;
        CONDITION expected;
    } cases[] = {
        {"08-17", "1230", UTL_MATCH},
        {"08-17", "170000", UTL_MATCH},
        {"08-17", "170000.000001", UTL_NOMATCH},
        {"0800-", "075959.9", UTL_NOMATCH},
        {"-0800", "075959.9", UTL_MATCH},
        {"1230", "1230", UTL_MATCH},
        {"1230", "123000", UTL_NOMATCH},  // a single value compares as text
        {"12 30 - 13", "12 45", UTL_MATCH},
    };
    for (const auto &c : cases) {
        char value[32];
        std::strcpy(value, c.value);
        EXPECT_EQ(UTL_TimeMatch(c.range, value), c.expected) << c.range << " / " << c.value;
    }
}

TEST(Today, DateAndTimeTexts)
{
    char date[9], time[14];
    UTL_GetDicomDate(date);
    UTL_GetDicomTime(time);
    ASSERT_EQ(std::strlen(date), 8u);
    ASSERT_EQ(std::strlen(time), 13u);
    EXPECT_EQ(std::strspn(date, "0123456789"), 8u);
    // The digits must stop at index 6, where the decimal point stands.
    EXPECT_EQ(std::strspn(time, "0123456789"), 6u);
    EXPECT_STREQ(time + 6, ".000000");
    EXPECT_GE(UTL_ConvertDatetoLong(date), 20000101);
    EXPECT_LT(UTL_ConvertTimetoFloat(time), 86400.0);
}

TEST(TimeStamp, MeasuresElapsedTime)
{
    void *stamp = UTL_GetTimeStamp();
    ASSERT_NE(stamp, nullptr);
    // Ten bytes are compared so that the terminator after the nine characters of the key is
    // checked too.
    EXPECT_EQ(std::memcmp(stamp, "UTL STAMP", 10), 0);
    usleep(150000);
    double first = UTL_DeltaTime(stamp);
    // The sleep lasts at least the time asked for but may run over on a busy machine, hence a
    // tight lower bound and a loose upper one.
    EXPECT_GE(first, 0.15);
    EXPECT_LT(first, 5.0);
    EXPECT_GE(UTL_DeltaTime(stamp), first);  // may be asked any number of times
    UTL_ReleaseTimeStamp(stamp);
}

// The record a caller may lay out itself: the key, then seconds and microseconds.
struct StampFields {
    // Nine characters and the terminator fill the array exactly; the order and sizes of these
    // fields must agree with what UTL_DeltaTime reads.
    char key[10];
    S32 seconds;
    S32 microseconds;
};

TEST(TimeStamp, AnyRecordThatHoldsTheKeyIsMeasured)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The stamp lies two seconds back, so the result is 2 plus the short time since the clock was
    // read.
    StampFields record = {"UTL STAMP", static_cast<S32>(now.tv_sec) - 2, static_cast<S32>(now.tv_usec)};
    double delta = UTL_DeltaTime(&record);
    EXPECT_GE(delta, 2.0);
    EXPECT_LT(delta, 3.0);

    // microseconds of the stamp later than now borrow from the seconds
    record.seconds = static_cast<S32>(now.tv_sec) - 1;
    // One second back plus half a second forward leaves 0.5 s elapsed. The field may pass 999999
    // here: 700000 becomes 1200000, and the difference must still come out right.
    record.microseconds = static_cast<S32>(now.tv_usec) + 500000;
    delta = UTL_DeltaTime(&record);
    EXPECT_GE(delta, 0.5);
    EXPECT_LT(delta, 1.5);

    // The record lives on the stack, so freeing it would corrupt memory. Measuring it once more
    // shows that the refused release also left its key intact.
    UTL_ReleaseTimeStamp(&record);  // not made here: never freed
    EXPECT_GE(UTL_DeltaTime(&record), 0.5);
}

TEST(TimeStamp, OtherHandlesAreRefused)
{
    EXPECT_EQ(UTL_DeltaTime(nullptr), -1.0);
    UTL_ReleaseTimeStamp(nullptr);

    // Only the last letter of the key differs, so the whole key has to be compared.
    StampFields other = {"UTL STAMQ", 0, 0};
    EXPECT_EQ(UTL_DeltaTime(&other), -1.0);
    // addresses that cannot be read
    for (uintptr_t address : {uintptr_t{0x10}, uintptr_t{0xFFFFFFFFFFFF0000ull}}) {
        // A plain read through these addresses would end the test process, so getting -1.0 back is
        // itself the check.
        EXPECT_EQ(UTL_DeltaTime(reinterpret_cast<void *>(address)), -1.0);
        UTL_ReleaseTimeStamp(reinterpret_cast<void *>(address));
    }

    void *a = UTL_GetTimeStamp();
    void *b = UTL_GetTimeStamp();
    void *c = UTL_GetTimeStamp();
    // Releasing the middle one of three stamps shows that its neighbours remain measurable.
    UTL_ReleaseTimeStamp(b);
    EXPECT_EQ(UTL_DeltaTime(b), -1.0);
    UTL_ReleaseTimeStamp(b);  // a second release frees nothing
    EXPECT_GE(UTL_DeltaTime(a), 0.0);
    EXPECT_GE(UTL_DeltaTime(c), 0.0);
    UTL_ReleaseTimeStamp(a);
    UTL_ReleaseTimeStamp(c);
    // No stamp is created after the releases, since a new one could be given the same address and
    // make the old handle valid again.
    EXPECT_EQ(UTL_DeltaTime(a), -1.0);
}

}  // namespace
