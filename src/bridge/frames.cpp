// Pixel bytes of compressed images for the natives: RLE frames decoded into the
// uncompressed form's bytes, and a frame's compressed bytes handed to Java whole.
#include <stdlib.h>
#include <string.h>

#include "bridge/natives.h"
#include "bridge/private.h"
#include "bridge/raise.h"
#include "condition.h"
#include "dicom_objects.h"

bool storedNative(DCM_OBJECT **object)
{
    TRANSFER_SYNTAX syntax;
    if (transferSyntaxOf(object, "storedNative", &syntax) != DCM_NORMAL) {
        (void)COND_PopCondition(FALSE);
        return true;
    }
    return syntax.storage == FRAME_STORAGE::native;
}

bool readDecodedValue(JNIEnv *env, DCM_OBJECT **object, void *destination, U32 length, U32 offset, bool partial)
{
    // Other compressions than RLE are refused here, by a condition naming the transfer syntax.
    U32 frameBytes = 0;
    if (DCM_GetDecodedFrame(object, 1, nullptr, 0, &frameBytes) != DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return false;
    }
    auto *to = static_cast<unsigned char *>(destination);
    unsigned char *frame = nullptr;  // for a frame only part of which is wanted
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    for (uint64_t at = offset; at < end;) {
        const uint64_t index = at / frameBytes;
        const int number = index < INT32_MAX ? static_cast<int>(index) + 1 : INT32_MAX;
        const U32 within = static_cast<U32>(at % frameBytes);
        const U32 n = static_cast<U32>(end - at < frameBytes - within ? end - at : frameBytes - within);
        const bool whole = within == 0 && n == frameBytes;
        if (!whole && frame == nullptr && (frame = static_cast<unsigned char *>(malloc(frameBytes))) == nullptr) {
            raiseMessage(env, JavaFault::memory, "Unable to malloc %u bytes for a decoded frame\n", frameBytes);
            return false;
        }
        CONDITION cond = DCM_GetDecodedFrame(object, number, whole ? to : frame, frameBytes, nullptr);
        if (cond != DCM_NORMAL) {
            free(frame);
            // As with a shorter native value, the frames there are fill only the start.
            if (partial && cond == DCM_FRAMENOTFOUND) {
                (void)COND_PopCondition(FALSE);
                return true;
            }
            raiseConditions(env, JavaFault::content);
            return false;
        }
        if (!whole)
            memcpy(to, frame + within, n);
        to += n;
        at += n;
    }
    free(frame);
    return true;
}

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_DICOM_Module_ImagePixelModule_getCompressedFrame(JNIEnv *env, jobject,
                                                                                    jlong handle, jint frame)
{
    DCM_OBJECT *object = handleObject(handle);
    U32 length = 0;
    if (DCM_GetCompressedFrame(&object, frame, nullptr, 0, &length) != DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return nullptr;
    }
    if (length > static_cast<U32>(INT32_MAX)) {
        raiseMessage(env, JavaFault::memory, "Frame %d holds %u compressed bytes, more than a Java array\n",
                     static_cast<int>(frame), length);
        return nullptr;
    }
    // Without the array the VM's OutOfMemoryError is pending.
    jbyteArray bytes = env->NewByteArray(static_cast<jsize>(length));
    if (bytes == nullptr)
        return nullptr;
    jbyte *elements = env->GetByteArrayElements(bytes, nullptr);
    if (elements == nullptr) {
        env->DeleteLocalRef(bytes);
        return nullptr;
    }
    CONDITION cond = DCM_GetCompressedFrame(&object, frame, elements, length, nullptr);
    env->ReleaseByteArrayElements(bytes, elements, 0);
    if (cond != DCM_NORMAL) {
        env->DeleteLocalRef(bytes);
        raiseConditions(env, JavaFault::content);
        return nullptr;
    }
    return bytes;
}

} // extern "C"
