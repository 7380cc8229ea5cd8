// Small helpers around DICOM text values: wildcard matching, DA and TM texts
// as numbers and back, date and time range matching, today's date and time, timestamps.
#include "utility.h"

#include <regex.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

// The 4.2BSD single-expression interface of the system library; regex.h only
// declares it for the library's own build.
extern "C" char *re_comp(const char *);
extern "C" int re_exec(const char *);

namespace {

constexpr size_t regexChunk = 128;

// The converted pattern is written for the old single-expression syntax, in
// which only . * [ ] ^ $ and \( \) are operators. The library compiles with
// the process-wide syntax word, whose default makes + ? \| \{ \w \1 and
// the like operators too, so a pattern is compiled with that old syntax and
// the word is put back at once. Any sequence of characters includes line ends.
constexpr reg_syntax_t singleExpressionSyntax =
    RE_DOT_NEWLINE | RE_LIMITED_OPS | RE_NO_GNU_OPS | RE_NO_BK_REFS;

// re_comp keeps one compiled expression for the whole process, and the syntax
// word is process-wide too: a match compiles and runs under this mutex so that
// threads matching at the same time do not run each other's expression.
std::mutex singleExpressionLock;

const char *compileSingleExpression(const char *expression)
{
    reg_syntax_t saved = re_syntax_options;
    re_syntax_options = singleExpressionSyntax;
    const char *error = re_comp(expression);
    re_syntax_options = saved;
    return error;
}

// The growing output of UTL_ConvertRegex.
struct RegexBuffer {
    char *text;
    size_t length;
    size_t size;
};

// Appends count characters, first growing the buffer so that the closing "$"
// and NUL always fit, however long the pattern is.
bool emit(RegexBuffer &out, const char *chars, size_t count)
{
    while (out.length + count + 2 > out.size) {
        char *grown = static_cast<char *>(std::realloc(out.text, out.size + regexChunk));
        if (grown == nullptr) return false;
        out.text = grown;
        out.size += regexChunk;
    }
    std::memcpy(out.text + out.length, chars, count);
    out.length += count;
    return true;
}

// The decimal number held by at most width characters of text (a part that is
// missing or holds no digits counts 0); never reads past the end of the text.
long fieldNumber(const char *text, size_t width)
{
    char field[8] = {};
    size_t n = 0;
    while (n < width && text[n] != '\0') {
        field[n] = text[n];
        n++;
    }
    return std::strtol(field, nullptr, 10);
}

// Truncation toward zero that stays defined for values no int can hold.
int truncated(double value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}

// Formats into a scratch area and hands over at most size - 1 characters, so
// values outside the usual ranges never write past the caller's buffer.
template <typename... Values>
void writeBounded(char *text, size_t size, const char *format, Values... values)
{
    char full[64];
    std::snprintf(full, sizeof full, format, values...);
    size_t length = strnlen(full, size - 1);
    std::memcpy(text, full, length);
    text[length] = '\0';
}

// The match rule shared by dates and times; convert turns a text into its number.
template <typename Number>
CONDITION rangeMatch(const char *rangeText, char *value, Number (*convert)(const char *))
{
    if (rangeText == nullptr || value == nullptr) return UTL_NOMATCH;
    char *range = strdup(rangeText);
    if (range == nullptr) return UTL_NOMATCH;
    UTL_SqueezeBlanks(range);
    UTL_SqueezeBlanks(value);

    bool match;
    char *dash = std::strchr(range, '-');
    if (dash == nullptr) {
        match = std::strcmp(range, value) == 0;
    } else {
        Number v = convert(value);
        bool endsWithDash = range[std::strlen(range) - 1] == '-';
        *dash = '\0';  // the text before the first dash converts on its own
        if (dash == range)
            match = v <= convert(dash + 1);
        else if (endsWithDash)
            match = v >= convert(range);
        else
            match = convert(range) <= v && v <= convert(dash + 1);
    }
    std::free(range);
    return match ? UTL_MATCH : UTL_NOMATCH;
}

constexpr char stampKey[] = "UTL STAMP";

struct TimeStamp {
    char key[10];
    S32 seconds;
    S32 microseconds;
    TimeStamp *nextLive;
};

// The part of a record that identifies it and holds its time.
constexpr size_t stampFields = offsetof(TimeStamp, nextLive);

// Every stamp handed out and not yet released. A handle arrives from Java as a
// bare number, so only addresses found here are ever written to or freed.
// Timers start and stop on any thread; the list is used only under its mutex.
TimeStamp *liveStamps = nullptr;
std::mutex liveStampsLock;

TimeStamp **findLive(const void *stamp)
{
    for (TimeStamp **link = &liveStamps; *link != nullptr; link = &(*link)->nextLive)
        if (*link == stamp) return link;
    return nullptr;
}

// Copies the fields of the record behind a handle and tells whether it holds the
// key. A stamp of this module is read directly; any other address is read through
// the kernel, so a record the caller laid out itself still counts while an
// address that cannot be read gives false instead of a fault.
bool readStamp(const void *stamp, TimeStamp *fields)
{
    if (stamp == nullptr) return false;
    std::unique_lock<std::mutex> hold(liveStampsLock);
    if (findLive(stamp) != nullptr) {
        std::memcpy(fields, stamp, stampFields);
    } else {
        hold.unlock();
        struct iovec local = {fields, stampFields};
        struct iovec remote = {const_cast<void *>(stamp), stampFields};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(stampFields)) return false;
    }
    return std::memcmp(fields->key, stampKey, sizeof stampKey) == 0;
}

// Hands the local time now to write; text becomes empty when the clock cannot
// be read as local time, and a null text is left alone.
template <typename Write>
void stampNow(char *text, Write write)
{
    if (text == nullptr) return;
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local) == nullptr) {
        text[0] = '\0';
        return;
    }
    write(local);
}

}  // namespace

char *UTL_ConvertRegex(const char *pattern)
{
    if (pattern == nullptr) return nullptr;
    RegexBuffer out{static_cast<char *>(std::malloc(regexChunk)), 0, regexChunk};
    if (out.text == nullptr) return nullptr;

    bool ok = emit(out, "^", 1);
    bool escaped = false;
    for (const char *p = pattern; ok && *p != '\0'; p++) {
        switch (*p) {
        case '\\':
            if (escaped) ok = emit(out, "\\\\", 2);
            escaped = !escaped;
            break;
        case '*':
            ok = escaped ? emit(out, "\\*", 2) : emit(out, ".*", 2);
            escaped = false;
            break;
        case '?':
            ok = escaped ? emit(out, "?", 1) : emit(out, ".", 1);
            escaped = false;
            break;
        case '.':
        case '[':
        case ']': {
            const char quoted[2] = {'\\', *p};
            ok = emit(out, quoted, 2);
            escaped = false;
            break;
        }
        default:
            if (escaped) ok = emit(out, "\\", 1);
            escaped = false;
            if (ok) ok = emit(out, p, 1);
            break;
        }
    }
    if (!ok || !emit(out, "$", 1)) {
        std::free(out.text);
        return nullptr;
    }
    out.text[out.length] = '\0';
    return out.text;
}

CONDITION UTL_RegexMatch(const char *pattern, const char *value)
{
    if (value == nullptr) return UTL_NOMATCH;
    char *expression = UTL_ConvertRegex(pattern);
    if (expression == nullptr) return UTL_NOMATCH;
    CONDITION result = UTL_NOMATCH;
    {
        std::lock_guard<std::mutex> hold(singleExpressionLock);
        if (compileSingleExpression(expression) == nullptr && re_exec(value) == 1) result = UTL_MATCH;
    }
    std::free(expression);
    return result;
}

S32 UTL_ConvertDatetoLong(const char *date)
{
    if (date == nullptr) return 0;
    size_t length = strnlen(date, 8);
    long year = fieldNumber(date, 4);
    long month = length > 4 ? fieldNumber(date + 4, 2) : 0;
    long day = length > 6 ? fieldNumber(date + 6, 2) : 0;
    return static_cast<S32>(year * 10000 + month * 100 + day);
}

void UTL_ConvertLongtoDate(S32 date, char *text)
{
    if (text == nullptr) return;
    int year = date / 10000;
    int month = (date - year * 10000) / 100;
    int day = date - year * 10000 - month * 100;
    writeBounded(text, 9, "%04d%02d%02d", year, month, day);
}

double UTL_ConvertTimetoFloat(const char *time)
{
    if (time == nullptr) return 0.0;
    size_t length = strnlen(time, 14);
    long hours = fieldNumber(time, 2);
    long minutes = 0, seconds = 0, fraction = 0;
    double divisor = 1.0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (length > 2 && isDigit(time[2])) {
        minutes = fieldNumber(time + 2, 2);
        if (length > 4 && isDigit(time[4])) {
            seconds = fieldNumber(time + 4, 2);
            if (length > 7 && time[6] == '.') {
                // the first fraction character is taken as it stands, then digits only
                size_t count = 1;
                while (count < 6 && isDigit(time[7 + count])) count++;
                fraction = fieldNumber(time + 7, count);
                for (size_t i = 0; i < count; i++) divisor *= 10.0;
            }
        }
    }
    return static_cast<double>(hours * 3600 + minutes * 60 + seconds) + fraction / divisor;
}

void UTL_ConvertFloattoTime(double seconds, char *text)
{
    if (text == nullptr) return;
    int hours = truncated(seconds / 3600.0);
    double rest = seconds - hours * 3600.0;
    int minutes = truncated(rest / 60.0);
    rest -= minutes * 60.0;
    int wholeSeconds = truncated(rest);
    int microseconds = truncated((rest - wholeSeconds) * 1000000.0 + 0.5);
    writeBounded(text, 14, "%02d%02d%02d.%06d", hours, minutes, wholeSeconds, microseconds);
}

void UTL_SqueezeBlanks(char *text)
{
    if (text == nullptr) return;
    char *to = text;
    for (const char *from = text; *from != '\0'; from++)
        if (*from != ' ') *to++ = *from;
    *to = '\0';
}

CONDITION UTL_DateMatch(const char *range, char *value)
{
    return rangeMatch<S32>(range, value, UTL_ConvertDatetoLong);
}

CONDITION UTL_TimeMatch(const char *range, char *value)
{
    return rangeMatch<double>(range, value, UTL_ConvertTimetoFloat);
}

void UTL_GetDicomDate(char *text)
{
    stampNow(text, [text](const std::tm &local) {
        writeBounded(text, 9, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    });
}

void UTL_GetDicomTime(char *text)
{
    stampNow(text, [text](const std::tm &local) {
        writeBounded(text, 14, "%02d%02d%02d.%06d", local.tm_hour, local.tm_min, local.tm_sec, 0);
    });
}

void *UTL_GetTimeStamp(void)
{
    TimeStamp *stamp = static_cast<TimeStamp *>(std::calloc(1, sizeof(TimeStamp)));
    if (stamp == nullptr) return nullptr;
    std::memcpy(stamp->key, stampKey, sizeof stampKey);
    struct timeval now;
    gettimeofday(&now, nullptr);
    stamp->seconds = static_cast<S32>(now.tv_sec);
    stamp->microseconds = static_cast<S32>(now.tv_usec);
    std::lock_guard<std::mutex> hold(liveStampsLock);
    stamp->nextLive = liveStamps;
    liveStamps = stamp;
    return stamp;
}

double UTL_DeltaTime(void *stamp)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    TimeStamp fields;
    if (!readStamp(stamp, &fields)) return -1.0;
    double seconds = static_cast<double>(static_cast<S32>(now.tv_sec) - static_cast<long long>(fields.seconds));
    double microseconds = static_cast<double>(static_cast<S32>(now.tv_usec) - static_cast<long long>(fields.microseconds));
    return seconds + microseconds / 1000000.0;
}

void UTL_ReleaseTimeStamp(void *stamp)
{
    std::unique_lock<std::mutex> hold(liveStampsLock);
    TimeStamp **link = findLive(stamp);
    if (link == nullptr || std::memcmp((*link)->key, stampKey, sizeof stampKey) != 0) return;
    *link = (*link)->nextLive;
    hold.unlock();
    // a handle kept after the release no longer reads as a stamp; a plain memset
    // before the free may be dropped as a dead store
    explicit_bzero(stamp, sizeof(TimeStamp));
    std::free(stamp);
}
