// The bridge's private interface: object handles in Java longs, field access
// helpers, the image description and the frame reader shared by the natives.
#ifndef KAJ_BRIDGE_PRIVATE_H
#define KAJ_BRIDGE_PRIVATE_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "bridge/charset.h"
#include "bridge/classfields.h"
#include "dicom.h"
#include "dicom_objects.h"
#include "toolkit/internal.h"

// An object handle is the DCM_OBJECT address itself; 0 is no object.
inline DCM_OBJECT *handleObject(jlong handle)
{
    return reinterpret_cast<DCM_OBJECT *>(static_cast<intptr_t>(handle));
}

inline jlong objectHandle(DCM_OBJECT *object)
{
    return static_cast<jlong>(reinterpret_cast<intptr_t>(object));
}

// The tag of a group and element that arrive as Java shorts (negative for a top bit set).
inline DCM_TAG javaTag(jshort group, jshort element)
{
    return DCM_MAKETAG(static_cast<U16>(group), static_cast<U16>(element));
}

// Products of sizes and frame numbers wrap as signed 32-bit arithmetic does,
// so hostile sizes give a defined (and then refused) value.
inline S32 product32(S32 a, S32 b)
{
    return static_cast<S32>(static_cast<U32>(a) * static_cast<U32>(b));
}

// Values in one frame: rows x columns x samples per pixel.
inline S32 frameValues(S32 rows, S32 columns, S32 samplesPerPixel)
{
    return product32(product32(rows, columns), samplesPerPixel);
}

// The bytes of one frame at bitsAllocated bits per sample.
inline S32 storedFrameBytes(S32 rows, S32 columns, S32 samplesPerPixel, int bitsAllocated)
{
    return product32(frameValues(rows, columns, samplesPerPixel), bitsAllocated / 8);
}

// An optional parse request: the parse ORs flag into *flags when it finds the attribute.
inline DCM_FLAGGED_ELEMENT optionalRequest(DCM_TAG tag, DCM_VALUEREPRESENTATION representation, void *buffer,
                                           U32 length, S32 flag, S32 *flags)
{
    return flaggedRequest(parseRequest(tag, representation, buffer, length), flag, flags);
}

// An attribute and the member of a native's record its value is parsed into. Tables
// of these say what a native reads, in the order the parse asks for it.
template <typename Record> struct AttributeSource {
    DCM_TAG tag;
    DCM_VALUEREPRESENTATION representation;
    size_t offset;
    U32 length;
};
#define ATTRIBUTE_MEMBER(Record, member) offsetof(Record, member), static_cast<U32>(sizeof(Record::member))

// Parses the required attributes and the optional ones into record; each optional
// attribute found ORs 1 << its index in its table into *flags.
template <typename Record, size_t R, size_t O>
inline CONDITION parseAttributes(DCM_OBJECT **object, Record *record, const AttributeSource<Record> (&required)[R],
                                 const AttributeSource<Record> (&optional)[O], S32 *flags)
{
    auto request = [record](const AttributeSource<Record> &a) {
        return parseRequest(a.tag, a.representation, reinterpret_cast<char *>(record) + a.offset, a.length);
    };
    DCM_ELEMENT requests[R];
    for (size_t i = 0; i < R; i++)
        requests[i] = request(required[i]);
    DCM_FLAGGED_ELEMENT flagged[O];
    for (size_t i = 0; i < O; i++)
        flagged[i] = flaggedRequest(request(optional[i]), S32{1} << i, flags);
    return DCM_ParseObject(object, requests, static_cast<int>(R), flagged, static_cast<int>(O), nullptr);
}

// A text longer than its buffer is read in part and left unterminated; the
// buffer's last byte is kept for the terminator whatever the parse did.
template <size_t... N> inline void terminateText(char (&...texts)[N]) { ((texts[N - 1] = '\0'), ...); }

// A local reference that is deleted when it goes out of scope: a native that fills
// many objects in one call must not fill the VM's table of local references.
template <typename T> class LocalRef {
public:
    LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef()
    {
        if (ref_ != nullptr)
            env_->DeleteLocalRef(ref_);
    }
    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;
    operator T() const { return ref_; }

private:
    JNIEnv *env_;
    T ref_;
};

// The modified UTF-8 bytes of a Java string, lent for the scope and given back at its
// end; null when the string is null or the VM cannot lend them (its exception pending).
class StringChars {
public:
    StringChars(JNIEnv *env, jstring string)
        : env_(env), string_(string), chars_(string != nullptr ? env->GetStringUTFChars(string, nullptr) : nullptr)
    {
    }
    ~StringChars()
    {
        if (chars_ != nullptr)
            env_->ReleaseStringUTFChars(string_, chars_);
    }
    StringChars(const StringChars &) = delete;
    StringChars &operator=(const StringChars &) = delete;
    const char *get() const { return chars_; }

private:
    JNIEnv *env_;
    jstring string_;
    const char *chars_;
};

// Whether the VM has an exception pending (a field an earlier call looked up was missing).
inline bool exceptionPending(JNIEnv *env)
{
    LocalRef<jthrowable> pending(env, env->ExceptionOccurred());
    return pending != nullptr;
}

// Field setters: each looks the field up afresh and reports false when the
// class lacks it (or a string cannot be made), with the VM's exception pending.
// A text is decoded in the character set of the object it comes from.
inline bool setStringField(JNIEnv *env, jclass cls, jobject target, const char *name, const char *text,
                           const CharacterSet &set, bool personName = false)
{
    jfieldID field = env->GetFieldID(cls, name, "Ljava/lang/String;");
    if (field == nullptr)
        return false;
    LocalRef<jstring> value(env, javaString(env, set, text, personName));
    if (value == nullptr)
        return false;
    env->SetObjectField(target, field, value);
    return true;
}

// The setters of a primitive field share one shape; set is the JNIEnv member
// that stores a value of the field's signature.
template <typename T>
inline bool setPrimitiveField(JNIEnv *env, jclass cls, jobject target, const char *name, const char *signature,
                              void (JNIEnv::*set)(jobject, jfieldID, T), T value)
{
    jfieldID field = env->GetFieldID(cls, name, signature);
    if (field == nullptr)
        return false;
    (env->*set)(target, field, value);
    return true;
}

inline bool setIntField(JNIEnv *env, jclass cls, jobject target, const char *name, jint value)
{
    return setPrimitiveField(env, cls, target, name, "I", &JNIEnv::SetIntField, value);
}

inline bool setFloatField(JNIEnv *env, jclass cls, jobject target, const char *name, jfloat value)
{
    return setPrimitiveField(env, cls, target, name, "F", &JNIEnv::SetFloatField, value);
}

inline bool setLongField(JNIEnv *env, jclass cls, jobject target, const char *name, jlong value)
{
    return setPrimitiveField(env, cls, target, name, "J", &JNIEnv::SetLongField, value);
}

// A Java array's length and its elements lent to native code; an absent array
// has no values and lends none. Released elements are copied back to Java.
inline jsize arrayLength(JNIEnv *env, jarray array) { return array != nullptr ? env->GetArrayLength(array) : 0; }

inline jbyte *arrayElements(JNIEnv *env, jbyteArray array)
{
    return array != nullptr ? env->GetByteArrayElements(array, nullptr) : nullptr;
}

inline jshort *arrayElements(JNIEnv *env, jshortArray array)
{
    return array != nullptr ? env->GetShortArrayElements(array, nullptr) : nullptr;
}

inline jint *arrayElements(JNIEnv *env, jintArray array)
{
    return array != nullptr ? env->GetIntArrayElements(array, nullptr) : nullptr;
}

inline void releaseElements(JNIEnv *env, jbyteArray array, jbyte *elements)
{
    env->ReleaseByteArrayElements(array, elements, 0);
}

inline void releaseElements(JNIEnv *env, jshortArray array, jshort *elements)
{
    env->ReleaseShortArrayElements(array, elements, 0);
}

inline void releaseElements(JNIEnv *env, jintArray array, jint *elements)
{
    env->ReleaseIntArrayElements(array, elements, 0);
}

// Fills PatientName, PatientID, BirthDate and Sex of target from the object; the
// image and waveform classes share it.
void setPatientAttributes(JNIEnv *env, jlong handle, jobject target);

// The image description that the display natives read from a Java object's fields.
typedef struct {
    S32 rows;
    S32 columns;
    S32 bitsAllocated;
    S32 bitsStored;
    S32 highBit;
    S32 pixelRepresentation;
    S32 samplesPerPixel;
    float windowCenter;
    float windowWidth;
    float rescaleSlope;
    float rescaleIntercept;
} IMAGE_PARAMETERS;

// The fields of a Java image that the display natives read on every call: its
// PhotometricInterpretation (field 0), then those of IMAGE_PARAMETERS in their order.
constexpr size_t imageFieldCount = 12;
constexpr size_t photometricField = 0;
struct ImageFields : ClassFields<imageFieldCount> {
    ImageFields(JNIEnv *env, jobject image);
};

// Reads the eleven fields of IMAGE_PARAMETERS from image in their order, asked
// without an exception pending; at the first one its class lacks, that one and the
// rest are 0 and the result is false, with the VM's exception pending.
bool getImageParameters(JNIEnv *env, jobject image, ImageFields &fields, IMAGE_PARAMETERS *out);
// The same through fields of its own; with an exception pending already, nothing is
// asked of the VM and every value is 0.
void getImageParameters(JNIEnv *env, jobject image, IMAGE_PARAMETERS *out);

// The object's own Rows and Columns; false for an object without them, after
// raising the Java exception (bridge/raise.h).
bool storedSize(JNIEnv *env, DCM_OBJECT **object, U16 *rows, U16 *columns);

// A new buffer (the caller frees it) holding frame (from 1) of the object's Pixel
// Data at the object's own Rows and Columns; null when it cannot, after raising
// the Java exception (bridge/raise.h). The second form also hands back the Rows and
// Columns it read, so that a frame's reader parses them once.
void *getPixels(JNIEnv *env, DCM_OBJECT **object, int samplesPerPixel, int bitsAllocated, int frame);
void *getPixels(JNIEnv *env, DCM_OBJECT **object, int samplesPerPixel, int bitsAllocated, int frame, U16 *rows,
                U16 *columns);

// Whether the object's pixel data lies uncompressed, as the natives copy it; an
// object that cannot be checked counts as such, and its read reports it.
bool storedNative(DCM_OBJECT **object);

// Copies length bytes at offset of the Pixel Data value as its uncompressed form
// would hold them, decoding each RLE frame in the range. False, after raising the
// Java exception (bridge/raise.h), when a frame cannot be had; with partial, a
// range past the last frame fills only the start and raises nothing.
bool readDecodedValue(JNIEnv *env, DCM_OBJECT **object, void *destination, U32 length, U32 offset, bool partial);

#endif
