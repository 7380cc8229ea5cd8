// Decoding of DICOM text into Java strings by the Specific Character Set:
// stand-alone encodings go to the VM's decoder whole; ISO 2022 texts are cut
// into runs at their escape sequences and each run goes to its set's decoder.
#include "bridge/charset.h"

#include <initializer_list>
#include <stdlib.h>
#include <string.h>

#include "bridge/private.h"

namespace {

constexpr unsigned char ESC = 0x1B;

struct DefinedTerm {
    const char *term;
    CharacterSet set;
};

constexpr CharacterSet graphic(Repertoire g0, Repertoire g1, bool extensions)
{
    return CharacterSet{nullptr, g0, g1, extensions};
}

constexpr CharacterSet standAlone(const char *charset)
{
    return CharacterSet{charset, Repertoire::ascii, Repertoire::none, false};
}

// The defined terms of value 1 of (0008,0005). Single-byte sets without code
// extensions are decoded graphic set by graphic set too: the bytes below 0x80
// are ASCII in all of them.
constexpr DefinedTerm definedTerms[] = {
    {"ISO_IR 6", graphic(Repertoire::ascii, Repertoire::none, false)},
    {"ISO_IR 13", graphic(Repertoire::jisRoman, Repertoire::jisKatakana, false)},
    {"ISO_IR 100", graphic(Repertoire::ascii, Repertoire::latin1, false)},
    {"ISO_IR 101", graphic(Repertoire::ascii, Repertoire::latin2, false)},
    {"ISO_IR 109", graphic(Repertoire::ascii, Repertoire::latin3, false)},
    {"ISO_IR 110", graphic(Repertoire::ascii, Repertoire::latin4, false)},
    {"ISO_IR 144", graphic(Repertoire::ascii, Repertoire::cyrillic, false)},
    {"ISO_IR 127", graphic(Repertoire::ascii, Repertoire::arabic, false)},
    {"ISO_IR 126", graphic(Repertoire::ascii, Repertoire::greek, false)},
    {"ISO_IR 138", graphic(Repertoire::ascii, Repertoire::hebrew, false)},
    {"ISO_IR 148", graphic(Repertoire::ascii, Repertoire::latin5, false)},
    {"ISO_IR 166", graphic(Repertoire::ascii, Repertoire::thai, false)},
    {"ISO_IR 203", graphic(Repertoire::ascii, Repertoire::latin9, false)},
    {"ISO 2022 IR 6", graphic(Repertoire::ascii, Repertoire::none, true)},
    {"ISO 2022 IR 13", graphic(Repertoire::jisRoman, Repertoire::jisKatakana, true)},
    {"ISO 2022 IR 87", graphic(Repertoire::ascii, Repertoire::none, true)},
    {"ISO 2022 IR 159", graphic(Repertoire::ascii, Repertoire::none, true)},
    {"ISO 2022 IR 100", graphic(Repertoire::ascii, Repertoire::latin1, true)},
    {"ISO 2022 IR 101", graphic(Repertoire::ascii, Repertoire::latin2, true)},
    {"ISO 2022 IR 109", graphic(Repertoire::ascii, Repertoire::latin3, true)},
    {"ISO 2022 IR 110", graphic(Repertoire::ascii, Repertoire::latin4, true)},
    {"ISO 2022 IR 144", graphic(Repertoire::ascii, Repertoire::cyrillic, true)},
    {"ISO 2022 IR 127", graphic(Repertoire::ascii, Repertoire::arabic, true)},
    {"ISO 2022 IR 126", graphic(Repertoire::ascii, Repertoire::greek, true)},
    {"ISO 2022 IR 138", graphic(Repertoire::ascii, Repertoire::hebrew, true)},
    {"ISO 2022 IR 148", graphic(Repertoire::ascii, Repertoire::latin5, true)},
    {"ISO 2022 IR 166", graphic(Repertoire::ascii, Repertoire::thai, true)},
    {"ISO 2022 IR 203", graphic(Repertoire::ascii, Repertoire::latin9, true)},
    {"ISO 2022 IR 149", graphic(Repertoire::ascii, Repertoire::ksX1001, true)},
    {"ISO 2022 IR 58", graphic(Repertoire::ascii, Repertoire::gb2312, true)},
    {"ISO_IR 192", standAlone("UTF-8")},
    {"GB18030", standAlone("GB18030")},
    {"GBK", standAlone("GBK")},
};

// The VM's decoder of a run of bytes in a graphic set; the Japanese sets are
// all carried in EUC-JP, where each keeps its own byte pattern.
const char *runCharset(Repertoire r)
{
    switch (r) {
    case Repertoire::latin2: return "ISO-8859-2";
    case Repertoire::latin3: return "ISO-8859-3";
    case Repertoire::latin4: return "ISO-8859-4";
    case Repertoire::cyrillic: return "ISO-8859-5";
    case Repertoire::arabic: return "ISO-8859-6";
    case Repertoire::greek: return "ISO-8859-7";
    case Repertoire::hebrew: return "ISO-8859-8";
    case Repertoire::latin5: return "ISO-8859-9";
    case Repertoire::thai: return "TIS-620";
    case Repertoire::latin9: return "ISO-8859-15";
    case Repertoire::jisKatakana:
    case Repertoire::jisX0208:
    case Repertoire::jisX0212: return "EUC-JP";
    case Repertoire::ksX1001: return "EUC-KR";
    case Repertoire::gb2312: return "GB2312";
    default: return "ISO-8859-1";
    }
}

// The defined term from start to end with its surrounding blanks removed.
CharacterSet termSet(const char *start, const char *end)
{
    while (start < end && *start == ' ')
        ++start;
    while (end > start && (end[-1] == ' ' || end[-1] == '\0'))
        --end;
    size_t length = static_cast<size_t>(end - start);
    if (length == 0)
        return defaultCharacterSet();
    for (const DefinedTerm &t : definedTerms)
        if (strlen(t.term) == length && memcmp(t.term, start, length) == 0)
            return t.set;
    // A set this table does not know reads its upper half as ISO-8859-1.
    return graphic(Repertoire::ascii, Repertoire::latin1, false);
}

// One escape sequence at text[0] (the ESC) and the sets it designates; the
// bytes it spans, or 0 for a sequence no term here designates.
size_t escapeSequence(const unsigned char *text, size_t length, Repertoire *g0, Repertoire *g1)
{
    auto at = [&](size_t i) { return i < length ? text[i] : 0; };
    switch (at(1)) {
    case '(':
        if (at(2) == 'B')
            return *g0 = Repertoire::ascii, 3;
        if (at(2) == 'J')
            return *g0 = Repertoire::jisRoman, 3;
        return 0;
    case ')':
        if (at(2) == 'I')
            return *g1 = Repertoire::jisKatakana, 3;
        return 0;
    case '-': {
        static constexpr struct {
            unsigned char final;
            Repertoire set;
        } sets96[] = {{'A', Repertoire::latin1},   {'B', Repertoire::latin2}, {'C', Repertoire::latin3},
                      {'D', Repertoire::latin4},   {'F', Repertoire::greek},  {'G', Repertoire::arabic},
                      {'H', Repertoire::hebrew},   {'L', Repertoire::cyrillic}, {'M', Repertoire::latin5},
                      {'T', Repertoire::thai},     {'b', Repertoire::latin9}};
        for (const auto &s : sets96)
            if (at(2) == s.final)
                return *g1 = s.set, 3;
        return 0;
    }
    case '$':
        if (at(2) == 'B' || at(2) == '@')
            return *g0 = Repertoire::jisX0208, 3;
        if (at(2) == '(' && at(3) == 'D')
            return *g0 = Repertoire::jisX0212, 4;
        if (at(2) == ')' && at(3) == 'C')
            return *g1 = Repertoire::ksX1001, 4;
        if (at(2) == ')' && at(3) == 'A')
            return *g1 = Repertoire::gb2312, 4;
        return 0;
    default:
        return 0;
    }
}

// The characters of a text as it is decoded: characters the bridge knows
// directly (ASCII, ISO-8859-1) are stored at once, the bytes of other sets are
// gathered into a run that the VM decodes when the set changes.
class Decoder {
public:
    Decoder(JNIEnv *env, size_t length) : env_(env)
    {
        // No run or direct character yields more characters than it has bytes;
        // a run's bytes grow to at most three per two when carried in EUC-JP.
        chars_ = static_cast<jchar *>(malloc((length + 1) * sizeof(jchar)));
        run_ = static_cast<char *>(malloc(2 * length + 4));
        capacity_ = length + 1;
    }
    ~Decoder()
    {
        free(chars_);
        free(run_);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    bool ready() const { return chars_ != nullptr && run_ != nullptr; }

    void direct(unsigned char c)
    {
        if (!flush())
            return;
        put(c);
    }

    void gather(const char *charset, std::initializer_list<unsigned char> bytes)
    {
        if (runCharset_ != nullptr && strcmp(runCharset_, charset) != 0 && !flush())
            return;
        runCharset_ = charset;
        for (unsigned char b : bytes)
            run_[runLength_++] = static_cast<char>(b);
    }

    bool flush()
    {
        if (failed_)
            return false;
        if (runLength_ == 0)
            return true;
        jstring decoded = decodeRun();
        runLength_ = 0;
        runCharset_ = nullptr;
        if (decoded == nullptr)
            return !(failed_ = true);
        jsize n = env_->GetStringLength(decoded);
        const jchar *units = env_->GetStringChars(decoded, nullptr);
        if (units != nullptr) {
            for (jsize k = 0; k < n && count_ < capacity_; ++k)
                chars_[count_++] = units[k];
            env_->ReleaseStringChars(decoded, units);
        }
        env_->DeleteLocalRef(decoded);
        return units != nullptr || !(failed_ = true);
    }

    jstring result()
    {
        if (!flush())
            return nullptr;
        return env_->NewString(chars_, static_cast<jsize>(count_));
    }

private:
    void put(unsigned char c)
    {
        if (count_ < capacity_)
            chars_[count_++] = c;
    }

    // The run through the VM's decoder; a charset the VM lacks reads the run as
    // ISO-8859-1. A VM out of memory keeps its OutOfMemoryError pending.
    jstring decodeRun()
    {
        jstring decoded = newJavaString(env_, run_, runLength_, runCharset_);
        if (decoded != nullptr)
            return decoded;
        jthrowable pending = env_->ExceptionOccurred();
        if (pending == nullptr)
            return nullptr;
        env_->ExceptionClear();
        jclass memory = env_->FindClass("java/lang/OutOfMemoryError");
        if (memory == nullptr) {
            // the failed look-up's own exception is pending
            env_->DeleteLocalRef(pending);
            return nullptr;
        }
        bool outOfMemory = env_->IsInstanceOf(pending, memory);
        env_->DeleteLocalRef(memory);
        if (outOfMemory) {
            env_->Throw(pending);
            env_->DeleteLocalRef(pending);
            return nullptr;
        }
        env_->DeleteLocalRef(pending);
        for (size_t i = 0; i < runLength_; ++i)
            put(static_cast<unsigned char>(run_[i]));
        return env_->NewString(chars_, 0);
    }

    JNIEnv *env_;
    jchar *chars_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
    char *run_ = nullptr;
    size_t runLength_ = 0;
    const char *runCharset_ = nullptr;
    bool failed_ = false;

public:
    // new String(bytes, charset): the VM's own decoders, through JNI 1.1 calls.
    static jstring newJavaString(JNIEnv *env, const char *bytes, size_t length, const char *charset)
    {
        jclass stringClass = env->FindClass("java/lang/String");
        if (stringClass == nullptr)
            return nullptr;
        jmethodID init = env->GetMethodID(stringClass, "<init>", "([BLjava/lang/String;)V");
        jbyteArray array = init != nullptr ? env->NewByteArray(static_cast<jsize>(length)) : nullptr;
        jstring name = array != nullptr ? env->NewStringUTF(charset) : nullptr;
        jstring result = nullptr;
        if (name != nullptr) {
            env->SetByteArrayRegion(array, 0, static_cast<jsize>(length), reinterpret_cast<const jbyte *>(bytes));
            result = static_cast<jstring>(env->NewObject(stringClass, init, array, name));
        }
        if (name != nullptr)
            env->DeleteLocalRef(name);
        if (array != nullptr)
            env->DeleteLocalRef(array);
        env->DeleteLocalRef(stringClass);
        return result;
    }
};

bool twoByte(Repertoire r)
{
    return r == Repertoire::jisX0208 || r == Repertoire::jisX0212;
}

// A byte of the upper half in the G1 set in force (and, for two-byte sets, the byte after it).
size_t upperHalf(Decoder &out, Repertoire g1, const unsigned char *text, size_t length, size_t i)
{
    unsigned char b = text[i];
    switch (g1) {
    case Repertoire::jisKatakana:
        if (b >= 0xA1 && b <= 0xDF) {
            out.gather("EUC-JP", {0x8E, b});
            return 1;
        }
        break;
    case Repertoire::ksX1001:
    case Repertoire::gb2312:
        if (i + 1 < length && b >= 0xA1 && text[i + 1] >= 0xA1) {
            out.gather(runCharset(g1), {b, text[i + 1]});
            return 2;
        }
        break;
    case Repertoire::none:
    case Repertoire::latin1:
        break;
    default:
        out.gather(runCharset(g1), {b});
        return 1;
    }
    out.direct(b);
    return 1;
}

// The graphic-set decoding: escape sequences designate sets; control
// characters, value delimiters and (in names) '^' and '=' return to the
// initial sets, before which a text must have left any two-byte set.
jstring decodeGraphic(JNIEnv *env, const CharacterSet &set, const unsigned char *text, size_t length,
                      bool personName)
{
    Decoder out(env, length);
    if (!out.ready()) {
        if (jclass error = env->FindClass("java/lang/OutOfMemoryError"))
            env->ThrowNew(error, "text decoding");
        return nullptr;
    }
    Repertoire g0 = set.g0;
    Repertoire g1 = set.g1;
    for (size_t i = 0; i < length;) {
        unsigned char b = text[i];
        if (b == ESC && set.extensions) {
            size_t n = escapeSequence(text + i, length - i, &g0, &g1);
            if (n != 0) {
                i += n;
                continue;
            }
        }
        if (b >= 0x80) {
            i += upperHalf(out, g1, text, length, i);
            continue;
        }
        if (twoByte(g0) && b > 0x20 && b < 0x7F && i + 1 < length && text[i + 1] > 0x20 && text[i + 1] < 0x7F) {
            unsigned char lead = static_cast<unsigned char>(b | 0x80);
            unsigned char trail = static_cast<unsigned char>(text[i + 1] | 0x80);
            if (g0 == Repertoire::jisX0212)
                out.gather("EUC-JP", {0x8F, lead, trail});
            else
                out.gather("EUC-JP", {lead, trail});
            i += 2;
            continue;
        }
        if (b < 0x20 || b == '\\' || (personName && (b == '^' || b == '='))) {
            g0 = set.g0;
            g1 = set.g1;
        }
        out.direct(b);
        ++i;
    }
    return out.result();
}

} // namespace

CharacterSet defaultCharacterSet()
{
    return graphic(Repertoire::ascii, Repertoire::none, false);
}

CharacterSet parseCharacterSet(const char *value)
{
    const char *end = strchr(value, '\\');
    CharacterSet set = termSet(value, end != nullptr ? end : value + strlen(value));
    // Code extensions are in use when any term names an ISO 2022 set.
    if (set.whole == nullptr && strstr(value, "ISO 2022") != nullptr)
        set.extensions = true;
    return set;
}

namespace {

// The set named by the object's attribute tag; the inherited one when it has none.
CharacterSet declaredSet(DCM_OBJECT **object, DCM_TAG tag, const CharacterSet &inherited)
{
    char value[256 + 1] = "";
    S32 found = 0;
    DCM_FLAGGED_ELEMENT request[] = {
        optionalRequest(tag, DCM_CS, value, sizeof value - 1, 0x1, &found),
    };
    (void)DCM_ParseObject(object, nullptr, 0, request, 1, nullptr);
    if (!(found & 0x1))
        return inherited;
    value[sizeof value - 1] = '\0';
    return parseCharacterSet(value);
}

} // namespace

CharacterSet characterSetOf(DCM_OBJECT **object, const CharacterSet &inherited)
{
    return declaredSet(object, TAG_SpecificCharacterSet_0008, inherited);
}

CharacterSet directoryCharacterSet(DCM_OBJECT **directory)
{
    return declaredSet(directory, TAG_SpecificCharacterSet_0004, characterSetOf(directory));
}

CharacterSet characterSetOf(DCM_OBJECT **object)
{
    return characterSetOf(object, defaultCharacterSet());
}

jstring javaString(JNIEnv *env, const CharacterSet &set, const char *text, size_t length, bool personName)
{
    if (set.whole != nullptr) {
        bool ascii = true;
        for (size_t i = 0; i < length && ascii; ++i)
            ascii = static_cast<unsigned char>(text[i]) < 0x80;
        if (!ascii)
            return Decoder::newJavaString(env, text, length, set.whole);
    }
    return decodeGraphic(env, set, reinterpret_cast<const unsigned char *>(text), length, personName);
}

jstring javaString(JNIEnv *env, const CharacterSet &set, const char *text, bool personName)
{
    return javaString(env, set, text, strlen(text), personName);
}
