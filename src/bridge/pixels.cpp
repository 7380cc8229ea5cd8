// Natives of DICOM.Module.ImagePixelModule that hand stored pixel values to
// Java unmapped, and the frame reader behind the display natives.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/natives.h"
#include "bridge/private.h"
#include "bridge/raise.h"
#include "condition.h"
#include "dicom_objects.h"

namespace {

// The request through which every pixel read copies length bytes to destination.
DCM_ELEMENT pixelRequest(void *destination, U32 length)
{
    return parseRequest(TAG_PixelData, DCM_OB, destination, length);
}

// Frame k (from 1) starts k - 1 frames of frameSize into the value.
S32 frameOffset(jint frame, S32 frameSize)
{
    return product32(static_cast<S32>(static_cast<U32>(frame) - 1u), frameSize);
}

// A Java array arrives with exactly as many values as the caller's frame
// description says; otherwise the caller hears of it with the native's message.
bool checkLength(JNIEnv *env, jsize length, jint rows, jint columns, jint samplesPerPixel, const char *message)
{
    if (length == frameValues(rows, columns, samplesPerPixel))
        return true;
    raiseMessage(env, JavaFault::argument, message, static_cast<int>(length), static_cast<int>(rows),
                 static_cast<int>(columns), static_cast<int>(samplesPerPixel));
    return false;
}

constexpr const char *samplesMessage = "Len = %d, rows = %d, cols = %d, samples/pixel = %d\n";
constexpr const char *samplesPerPixelMessage = "Len = %d, rows = %d, cols = %d, samplesPerPixel = %d\n";

// Copies the Pixel Data value from its start; a shorter value fills only the
// start of the array, and failures stay on the condition stack (those of
// decoding a compressed value are raised).
void readWholeValue(JNIEnv *env, jlong handle, void *destination, U32 length)
{
    DCM_OBJECT *object = handleObject(handle);
    if (!storedNative(&object)) {
        (void)readDecodedValue(env, &object, destination, length, 0, true);
        return;
    }
    DCM_ELEMENT e = pixelRequest(destination, length);
    U32 copied = 0;
    void *position = nullptr;
    (void)DCM_GetElementValue(&object, &e, &copied, &position);
}

// Copies length bytes of the Pixel Data value (a compressed one as decoded) at
// offset; false, with the stack printed and the caller told, when the value does
// not hold them.
bool readFrame(JNIEnv *env, DCM_OBJECT **object, void *destination, U32 length, S32 offset)
{
    if (!storedNative(object))
        return readDecodedValue(env, object, destination, length, static_cast<U32>(offset), false);
    DCM_ELEMENT e = pixelRequest(destination, length);
    if (DCM_GetElementValueOffset(object, &e, static_cast<U32>(offset)) == DCM_NORMAL)
        return true;
    raiseConditions(env, JavaFault::content);
    return false;
}

// Copies the stored values, from the start of the Pixel Data value, into the
// Java array, which must hold exactly one frame's values.
template <typename Array>
void getPixelValues(JNIEnv *env, jlong handle, Array pixels, jint rows, jint columns, jint samplesPerPixel)
{
    jsize n = arrayLength(env, pixels);
    if (!checkLength(env, n, rows, columns, samplesPerPixel, samplesMessage))
        return;
    auto *values = arrayElements(env, pixels);
    if (values == nullptr)
        return;
    readWholeValue(env, handle, values, static_cast<U32>(sizeof *values) * static_cast<U32>(n));
    releaseElements(env, pixels, values);
}

// Copies frame (from 1) of the stored values into the Java array, which must
// hold exactly one frame's values; a frame that cannot be read is the file's fault.
template <typename Array>
void getPixelFrame(JNIEnv *env, jlong handle, Array pixels, jint rows, jint columns, jint samplesPerPixel,
                   jint frame, const char *mismatch)
{
    jsize n = arrayLength(env, pixels);
    if (!checkLength(env, n, rows, columns, samplesPerPixel, mismatch))
        return;
    auto *values = arrayElements(env, pixels);
    if (values == nullptr)
        return;
    DCM_OBJECT *object = handleObject(handle);
    const S32 bytesPerValue = static_cast<S32>(sizeof *values);
    S32 frameSize = product32(frameValues(rows, columns, samplesPerPixel), bytesPerValue);
    // Released whether or not the frame was read: the caller may go on.
    (void)readFrame(env, &object, values, static_cast<U32>(bytesPerValue) * static_cast<U32>(n),
                    frameOffset(frame, frameSize));
    releaseElements(env, pixels, values);
}

} // namespace

bool storedSize(JNIEnv *env, DCM_OBJECT **object, U16 *rows, U16 *columns)
{
    *rows = 0;
    *columns = 0;
    DCM_ELEMENT size[] = {
        parseRequest(TAG_Rows, DCM_US, rows, sizeof *rows),
        parseRequest(TAG_Columns, DCM_US, columns, sizeof *columns),
    };
    if (DCM_ParseObject(object, size, 2, nullptr, 0, nullptr) == DCM_NORMAL)
        return true;
    raiseMessageAndConditions(env, JavaFault::content, "Could not get rows/cols in getPixels\n");
    return false;
}

void *getPixels(JNIEnv *env, DCM_OBJECT **object, int samplesPerPixel, int bitsAllocated, int frame, U16 *rows,
                U16 *columns)
{
    if (!storedSize(env, object, rows, columns))
        return nullptr;

    S32 bytes = storedFrameBytes(*rows, *columns, samplesPerPixel, bitsAllocated);
    void *buffer = bytes >= 0 ? malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1) : nullptr;
    if (buffer == nullptr) {
        raiseMessage(env, JavaFault::memory, "Unable to malloc %d bytes in getPixels\n", static_cast<int>(bytes));
        return nullptr;
    }
    if (!readFrame(env, object, buffer, static_cast<U32>(bytes), frameOffset(frame, bytes))) {
        free(buffer);
        return nullptr;
    }
    return buffer;
}

void *getPixels(JNIEnv *env, DCM_OBJECT **object, int samplesPerPixel, int bitsAllocated, int frame)
{
    U16 rows, columns;
    return getPixels(env, object, samplesPerPixel, bitsAllocated, frame, &rows, &columns);
}

extern "C" {

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelsByte(JNIEnv *env, jobject, jlong handle,
                                                                         jbyteArray pixels, jint rows,
                                                                         jint columns, jint samplesPerPixel)
{
    getPixelValues(env, handle, pixels, rows, columns, samplesPerPixel);
}

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelsShort(JNIEnv *env, jobject, jlong handle,
                                                                          jshortArray pixels, jint rows,
                                                                          jint columns, jint samplesPerPixel)
{
    getPixelValues(env, handle, pixels, rows, columns, samplesPerPixel);
}

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(JNIEnv *env, jobject, jlong handle,
                                                                             jbyteArray pixels, jint rows,
                                                                             jint columns, jint samplesPerPixel,
                                                                             jint frame)
{
    getPixelFrame(env, handle, pixels, rows, columns, samplesPerPixel, frame, samplesPerPixelMessage);
}

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(JNIEnv *env, jobject, jlong handle,
                                                                              jshortArray pixels, jint rows,
                                                                              jint columns, jint samplesPerPixel,
                                                                              jint frame)
{
    getPixelFrame(env, handle, pixels, rows, columns, samplesPerPixel, frame, samplesMessage);
}

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_remapPixelsByte(JNIEnv *env, jobject, jlong,
                                                                           jbyteArray source, jint rows,
                                                                           jint columns, jint, jintArray destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    // No more pixels than either array holds, whatever rows and columns say.
    S32 count = product32(rows, columns);
    jsize sourceLength = env->GetArrayLength(source);
    jsize destinationLength = env->GetArrayLength(destination);
    if (count > sourceLength)
        count = sourceLength;
    if (count > destinationLength)
        count = destinationLength;

    jbyte *grey = env->GetByteArrayElements(source, nullptr);
    jint *pixels = env->GetIntArrayElements(destination, nullptr);
    if (grey != nullptr && pixels != nullptr) {
        for (S32 i = 0; i < count; i++) {
            jint b = static_cast<unsigned char>(grey[i]);
            pixels[i] = (b << 16) | (b << 8) | b;
        }
    }
    if (grey != nullptr)
        env->ReleaseByteArrayElements(source, grey, 0);
    if (pixels != nullptr)
        env->ReleaseIntArrayElements(destination, pixels, 0);
}

} // extern "C"
