// A small virtual machine for driving the natives without a JVM: classes with fields,
// objects, strings and arrays behind a JNIEnv whose table holds only version 1.1 functions.
#ifndef KAJ_FAKE_JNI_H
#define KAJ_FAKE_JNI_H

#include <jni.h>
#include <stdarg.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A misuse of the VM by a native (an array lent twice, released against another
// one or with a mode other than 0): a test failure in the unit tests, which
// define this before including; elsewhere the end of the process.
#ifndef FAKE_JNI_EXPECT
#define FAKE_JNI_EXPECT(condition, message) \
    do {                                    \
        if (!(condition))                   \
            abort();                        \
    } while (0)
#endif

namespace fakejni {

struct FakeString {
    std::string text;
};

struct FakeClass {
    std::vector<std::pair<std::string, std::string>> fields; // name, signature
};

struct FakeObject {
    FakeClass *cls;
    std::map<std::string, jlong> longs;
    std::map<std::string, jint> ints;
    std::map<std::string, jfloat> floats;
    std::map<std::string, std::string> strings;
    std::map<std::string, jshort> shorts = {};
    std::map<std::string, FakeObject *> objects = {}; // fields of other object types
};

template <typename T> struct FakeArray {
    std::vector<T> values;
    T *lent = nullptr; // the copy handed to the native, exactly values.size() long
};

struct FakeField {
    std::string name;
    std::string signature;
};

struct Vm {
    JNINativeInterface_ table{};
    JNIEnv env{};
    bool pending = false;       // an exception (a missing field's or the native's own) the native must leave alone
    int callsWhilePending = 0;  // JNI calls other than the exception queries after that
    int localRefs = 0;
    int maxLocalRefs = 0;
    int lentStrings = 0;
    int lentArrays = 0;
    std::deque<FakeField> fieldIds;
    std::vector<std::unique_ptr<FakeString>> strings;
    std::vector<void *> lent; // string bytes and array copies not yet given back
    std::deque<std::string> foundClasses; // the names FindClass was asked for; a class is its name's address
    int thrown = 0;                       // the exceptions natives raised themselves
    std::string thrownClass;              // the last one's class name and message
    std::string thrownMessage;
    std::vector<std::unique_ptr<FakeArray<jbyte>>> madeByteArrays; // arrays the natives made
};

inline Vm *vm;

inline void touch()
{
    if (vm->pending)
        vm->callsWhilePending++;
}

inline void newLocalRef()
{
    vm->localRefs++;
    if (vm->localRefs > vm->maxLocalRefs)
        vm->maxLocalRefs = vm->localRefs;
}

inline void *keepLent(void *p)
{
    vm->lent.push_back(p);
    return p;
}

inline void giveBackLent(const void *p)
{
    auto found = std::find(vm->lent.begin(), vm->lent.end(), p);
    if (found != vm->lent.end())
        vm->lent.erase(found);
}

inline FakeObject *objectOf(jobject o) { return reinterpret_cast<FakeObject *>(o); }

inline const FakeField &fieldOf(jfieldID id) { return *reinterpret_cast<const FakeField *>(id); }

inline jclass JNICALL getObjectClass(JNIEnv *, jobject o)
{
    touch();
    newLocalRef();
    return reinterpret_cast<jclass>(objectOf(o)->cls);
}

inline jfieldID JNICALL getFieldID(JNIEnv *, jclass cls, const char *name, const char *signature)
{
    touch();
    for (auto &f : reinterpret_cast<FakeClass *>(cls)->fields) {
        if (f.first == name && f.second == signature) {
            vm->fieldIds.push_back({name, signature});
            return reinterpret_cast<jfieldID>(&vm->fieldIds.back());
        }
    }
    vm->pending = true;
    return nullptr;
}

inline jstring JNICALL newStringUTF(JNIEnv *, const char *text)
{
    touch();
    newLocalRef();
    vm->strings.push_back(std::make_unique<FakeString>(FakeString{text}));
    return reinterpret_cast<jstring>(vm->strings.back().get());
}

// A String field gives a new string of its text; any other object field the object it holds.
inline jobject JNICALL getObjectField(JNIEnv *env, jobject o, jfieldID id)
{
    touch();
    const FakeField &f = fieldOf(id);
    if (f.signature == "Ljava/lang/String;")
        return newStringUTF(env, objectOf(o)->strings[f.name].c_str());
    FakeObject *held = objectOf(o)->objects[f.name];
    if (held != nullptr)
        newLocalRef();
    return reinterpret_cast<jobject>(held);
}

inline void JNICALL setObjectField(JNIEnv *, jobject o, jfieldID id, jobject value)
{
    touch();
    objectOf(o)->strings[fieldOf(id).name] = reinterpret_cast<FakeString *>(value)->text;
}

inline void JNICALL setIntField(JNIEnv *, jobject o, jfieldID id, jint value)
{
    touch();
    objectOf(o)->ints[fieldOf(id).name] = value;
}

inline void JNICALL setShortField(JNIEnv *, jobject o, jfieldID id, jshort value)
{
    touch();
    objectOf(o)->shorts[fieldOf(id).name] = value;
}

inline void JNICALL setFloatField(JNIEnv *, jobject o, jfieldID id, jfloat value)
{
    touch();
    objectOf(o)->floats[fieldOf(id).name] = value;
}

inline void JNICALL setLongField(JNIEnv *, jobject o, jfieldID id, jlong value)
{
    touch();
    objectOf(o)->longs[fieldOf(id).name] = value;
}

inline jint JNICALL getIntField(JNIEnv *, jobject o, jfieldID id)
{
    touch();
    return objectOf(o)->ints[fieldOf(id).name];
}

inline jfloat JNICALL getFloatField(JNIEnv *, jobject o, jfieldID id)
{
    touch();
    return objectOf(o)->floats[fieldOf(id).name];
}

inline const char *JNICALL getStringUTFChars(JNIEnv *, jstring s, jboolean *)
{
    touch();
    vm->lentStrings++;
    return static_cast<const char *>(keepLent(strdup(reinterpret_cast<FakeString *>(s)->text.c_str())));
}

inline void JNICALL releaseStringUTFChars(JNIEnv *, jstring, const char *chars)
{
    vm->lentStrings--;
    giveBackLent(chars);
    free(const_cast<char *>(chars));
}

inline void JNICALL deleteLocalRef(JNIEnv *, jobject) { vm->localRefs--; }

// A test VM lives for one test or one input, not as long as the library's state
// that outlasts a call: it grants no global reference, as a VM short of memory may not.
inline jobject JNICALL newGlobalRef(JNIEnv *, jobject)
{
    touch();
    return nullptr;
}

// A class the native throws is found by findClass below; its reference is the address of its name.
inline jint JNICALL throwNew(JNIEnv *, jclass cls, const char *message)
{
    touch();
    vm->pending = true;
    vm->thrown++;
    vm->thrownClass = *reinterpret_cast<const std::string *>(cls);
    vm->thrownMessage = message != nullptr ? message : "";
    return 0;
}

inline jthrowable JNICALL exceptionOccurred(JNIEnv *)
{
    if (!vm->pending)
        return nullptr;
    newLocalRef();
    return reinterpret_cast<jthrowable>(vm);
}

// Arrays lend an exact-size heap copy, so the sanitizer sees any access past the end.
template <typename T> FakeArray<T> *arrayOf(jarray a) { return reinterpret_cast<FakeArray<T> *>(a); }

inline std::map<jarray, size_t> arrayLengths;

inline jsize JNICALL getArrayLength(JNIEnv *, jarray a)
{
    touch();
    return static_cast<jsize>(arrayLengths.at(a));
}

template <typename T> T *lend(jarray a)
{
    touch();
    FakeArray<T> *array = arrayOf<T>(a);
    FAKE_JNI_EXPECT(array->lent == nullptr, "an array lent twice");
    array->lent = static_cast<T *>(malloc(array->values.size() * sizeof(T) + (array->values.empty() ? 1 : 0)));
    if (!array->values.empty())
        memcpy(array->lent, array->values.data(), array->values.size() * sizeof(T));
    vm->lentArrays++;
    return static_cast<T *>(keepLent(array->lent));
}

template <typename T> void giveBack(jarray a, T *elements, jint mode)
{
    FakeArray<T> *array = arrayOf<T>(a);
    FAKE_JNI_EXPECT(elements == array->lent, "released against another array");
    FAKE_JNI_EXPECT(mode == 0, "released with a mode other than 0");
    if (!array->values.empty())
        memcpy(array->values.data(), elements, array->values.size() * sizeof(T));
    giveBackLent(elements);
    free(elements);
    array->lent = nullptr;
    vm->lentArrays--;
}

// GetPrimitiveArrayCritical names no element type: each array's typed lend and
// give-back are recorded when it is made (addArray), beside its length.
struct UntypedAccess {
    void *(*lend)(jarray);
    void (*giveBack)(jarray, void *, jint);
};
inline std::map<jarray, UntypedAccess> untypedAccess;

template <typename T> void addArray(jarray a, size_t length)
{
    arrayLengths[a] = length;
    untypedAccess[a] = {[](jarray x) -> void * { return lend<T>(x); },
                        [](jarray x, void *e, jint mode) { giveBack<T>(x, static_cast<T *>(e), mode); }};
}

inline void *JNICALL getPrimitiveArrayCritical(JNIEnv *, jarray a, jboolean *) { return untypedAccess.at(a).lend(a); }
inline void JNICALL releasePrimitiveArrayCritical(JNIEnv *, jarray a, void *e, jint mode)
{
    untypedAccess.at(a).giveBack(a, e, mode);
}

inline jbyte *JNICALL getByteArrayElements(JNIEnv *, jbyteArray a, jboolean *) { return lend<jbyte>(a); }
inline jshort *JNICALL getShortArrayElements(JNIEnv *, jshortArray a, jboolean *) { return lend<jshort>(a); }
inline jint *JNICALL getIntArrayElements(JNIEnv *, jintArray a, jboolean *) { return lend<jint>(a); }
inline void JNICALL releaseByteArrayElements(JNIEnv *, jbyteArray a, jbyte *e, jint mode)
{
    giveBack<jbyte>(a, e, mode);
}
inline void JNICALL releaseShortArrayElements(JNIEnv *, jshortArray a, jshort *e, jint mode)
{
    giveBack<jshort>(a, e, mode);
}
inline void JNICALL releaseIntArrayElements(JNIEnv *, jintArray a, jint *e, jint mode)
{
    giveBack<jint>(a, e, mode);
}

// Strings made from bytes or UTF-16 units: the fake keeps every string as UTF-8.
inline void appendUtf8(std::string &out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

inline std::vector<jchar> utf16Of(const std::string &text)
{
    std::vector<jchar> units;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        size_t n = 1;
        if (c >= 0xE0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            n = 2;
        }
        units.push_back(static_cast<jchar>(code));
        i += n;
    }
    return units;
}

inline jstring keepString(std::string text)
{
    newLocalRef();
    vm->strings.push_back(std::make_unique<FakeString>(FakeString{std::move(text)}));
    return reinterpret_cast<jstring>(vm->strings.back().get());
}

inline jstring JNICALL newString(JNIEnv *, const jchar *units, jsize length)
{
    touch();
    std::string text;
    for (jsize i = 0; i < length; i++)
        appendUtf8(text, units[i]);
    return keepString(std::move(text));
}

inline jsize JNICALL getStringLength(JNIEnv *, jstring s)
{
    touch();
    return static_cast<jsize>(utf16Of(reinterpret_cast<FakeString *>(s)->text).size());
}

inline const jchar *JNICALL getStringChars(JNIEnv *, jstring s, jboolean *)
{
    touch();
    std::vector<jchar> units = utf16Of(reinterpret_cast<FakeString *>(s)->text);
    jchar *copy = static_cast<jchar *>(malloc(units.size() * sizeof(jchar) + 1));
    std::copy(units.begin(), units.end(), copy);
    vm->lentStrings++;
    return static_cast<const jchar *>(keepLent(copy));
}

inline void JNICALL releaseStringChars(JNIEnv *, jstring, const jchar *chars)
{
    vm->lentStrings--;
    giveBackLent(chars);
    free(const_cast<jchar *>(chars));
}

inline void JNICALL exceptionClear(JNIEnv *) { vm->pending = false; }

// java.lang.String and its byte-decoding constructor, which here reads every
// charset's bytes as ISO-8859-1.
inline int stringClass;
inline int bytesConstructor;

// java.lang.String, or any other class by the address of its name (the
// exceptions a native throws).
inline jclass JNICALL findClass(JNIEnv *, const char *name)
{
    touch();
    newLocalRef();
    if (std::string(name) == "java/lang/String")
        return reinterpret_cast<jclass>(&stringClass);
    vm->foundClasses.push_back(name);
    return reinterpret_cast<jclass>(&vm->foundClasses.back());
}

inline jmethodID JNICALL getMethodID(JNIEnv *, jclass cls, const char *name, const char *signature)
{
    touch();
    FAKE_JNI_EXPECT(cls == reinterpret_cast<jclass>(&stringClass) && std::string(name) == "<init>" &&
                        std::string(signature) == "([BLjava/lang/String;)V",
                    "an unexpected method");
    return reinterpret_cast<jmethodID>(&bytesConstructor);
}

inline jbyteArray JNICALL newByteArray(JNIEnv *, jsize length)
{
    touch();
    newLocalRef();
    vm->madeByteArrays.push_back(std::make_unique<FakeArray<jbyte>>());
    vm->madeByteArrays.back()->values.resize(static_cast<size_t>(length));
    jbyteArray a = reinterpret_cast<jbyteArray>(vm->madeByteArrays.back().get());
    addArray<jbyte>(a, static_cast<size_t>(length));
    return a;
}

inline void JNICALL setByteArrayRegion(JNIEnv *, jbyteArray a, jsize start, jsize length, const jbyte *bytes)
{
    touch();
    std::vector<jbyte> &values = arrayOf<jbyte>(a)->values;
    FAKE_JNI_EXPECT(start >= 0 && length >= 0 && static_cast<size_t>(start + length) <= values.size(),
                    "a byte region past the array");
    std::copy(bytes, bytes + length, values.begin() + start);
}

// The C++ NewObject of jni.h passes its arguments on through NewObjectV.
inline jobject JNICALL newObjectV(JNIEnv *, jclass cls, jmethodID method, va_list args)
{
    touch();
    FAKE_JNI_EXPECT(cls == reinterpret_cast<jclass>(&stringClass) &&
                        method == reinterpret_cast<jmethodID>(&bytesConstructor),
                    "an unexpected constructor");
    jbyteArray bytes = va_arg(args, jbyteArray);
    std::string text;
    for (jbyte b : arrayOf<jbyte>(bytes)->values)
        appendUtf8(text, static_cast<unsigned char>(b));
    return keepString(std::move(text));
}

// Makes machine the VM that the functions act on and fills its table.
inline void install(Vm &machine)
{
    vm = &machine;
    JNINativeInterface_ &t = machine.table;
    t.GetObjectClass = getObjectClass;
    t.GetFieldID = getFieldID;
    t.GetObjectField = getObjectField;
    t.SetObjectField = setObjectField;
    t.SetIntField = setIntField;
    t.SetShortField = setShortField;
    t.SetFloatField = setFloatField;
    t.SetLongField = setLongField;
    t.GetIntField = getIntField;
    t.GetFloatField = getFloatField;
    t.NewStringUTF = newStringUTF;
    t.NewString = newString;
    t.GetStringLength = getStringLength;
    t.GetStringChars = getStringChars;
    t.ReleaseStringChars = releaseStringChars;
    t.ExceptionClear = exceptionClear;
    t.FindClass = findClass;
    t.GetMethodID = getMethodID;
    t.NewByteArray = newByteArray;
    t.SetByteArrayRegion = setByteArrayRegion;
    t.NewObjectV = newObjectV;
    t.GetStringUTFChars = getStringUTFChars;
    t.ReleaseStringUTFChars = releaseStringUTFChars;
    t.DeleteLocalRef = deleteLocalRef;
    t.NewGlobalRef = newGlobalRef;
    t.ExceptionOccurred = exceptionOccurred;
    t.ThrowNew = throwNew;
    t.GetArrayLength = getArrayLength;
    t.GetByteArrayElements = getByteArrayElements;
    t.GetShortArrayElements = getShortArrayElements;
    t.GetIntArrayElements = getIntArrayElements;
    t.ReleaseByteArrayElements = releaseByteArrayElements;
    t.ReleaseShortArrayElements = releaseShortArrayElements;
    t.ReleaseIntArrayElements = releaseIntArrayElements;
    t.GetPrimitiveArrayCritical = getPrimitiveArrayCritical;
    t.ReleasePrimitiveArrayCritical = releasePrimitiveArrayCritical;
    machine.env.functions = &machine.table;
}

} // namespace fakejni

#endif
