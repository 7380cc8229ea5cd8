// Natives of DICOM.FileInterface: open and close a file's object, and read one
// attribute as an integer, a decimal number or a text.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/natives.h"
#include "bridge/charset.h"
#include "bridge/private.h"
#include "bridge/raise.h"
#include "bridge/switches.h"
#include "condition.h"
#include "dicom_objects.h"

namespace {

// The dictionary's record for the attribute: representation and description.
DCM_ELEMENT dictionaryElement(jshort group, jshort element)
{
    DCM_ELEMENT e;
    memset(&e, 0, sizeof e);
    e.tag = javaTag(group, element);
    e.representation = DCM_UNKNOWN;
    (void)DCM_LookupElement(&e);
    return e;
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_DICOM_FileInterface_openFile(JNIEnv *env, jobject, jstring path)
{
    if (path == nullptr)
        return 0;
    StringChars chars(env, path);
    const char *name = chars.get();
    if (name == nullptr)
        return 0;

    DCM_OBJECT *object = nullptr;
    // Headerless first, then Part 10, over one descriptor; a failed open leaves no
    // object behind.
    CONDITION cond = openFileEither(name, DCM_ORDERLITTLE | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR,
                                    DCM_PART10HEADER | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR, &object);
    if (cond != DCM_NORMAL)
        COND_DumpConditions();
    (void)COND_PopCondition(TRUE);
    return objectHandle(object);
}

JNIEXPORT void JNICALL Java_DICOM_FileInterface_closeFile(JNIEnv *, jobject, jlong handle)
{
    if (verboseClosing()) {
        printf("Closing DICOM object\n");
        DCM_Debug(TRUE);
        printf("Closing DICOM object\n");
        fflush(stdout);
    }
    DCM_OBJECT *object = handleObject(handle);
    if (DCM_CloseObject(&object) != DCM_NORMAL)
        COND_DumpConditions();
    (void)COND_PopCondition(TRUE);
}

JNIEXPORT jint JNICALL Java_DICOM_FileInterface_getInt(JNIEnv *, jobject, jlong handle, jshort group,
                                                       jshort element)
{
    DCM_ELEMENT e = dictionaryElement(group, element);
    U32 width = 0;
    switch (e.representation) {
    case DCM_SL:
    case DCM_UL:
        width = 4;
        break;
    case DCM_SS:
    case DCM_US:
        width = 2;
        break;
    default:
        break;
    }

    // Room for either width; the first value arrives in host order.
    unsigned char value[4] = {0, 0, 0, 0};
    e.length = width;
    e.d.ot = value;
    DCM_OBJECT *object = handleObject(handle);
    U32 copied = 0;
    void *position = nullptr;
    (void)DCM_GetElementValue(&object, &e, &copied, &position);
    COND_DumpConditions();

    if (width == 2) {
        S16 s16;
        memcpy(&s16, value, sizeof s16);
        return s16;
    }
    S32 s32;
    memcpy(&s32, value, sizeof s32);
    return s32;
}

JNIEXPORT jfloat JNICALL Java_DICOM_FileInterface_getFloat(JNIEnv *env, jobject, jlong handle, jshort group,
                                                           jshort element)
{
    DCM_ELEMENT e = dictionaryElement(group, element);
    if (e.representation != DCM_DS && e.representation != DCM_IS) {
        raiseMessage(env, JavaFault::argument, "Cannot get decimal value for: %04x %04x %s\n",
                     static_cast<unsigned>(static_cast<U16>(group)), static_cast<unsigned>(static_cast<U16>(element)),
                     e.description);
        return 0.0f;
    }

    char text[256 + 1] = "0";
    e.length = sizeof text;
    e.d.string = text;
    DCM_OBJECT *object = handleObject(handle);
    (void)DCM_ParseObject(&object, &e, 1, nullptr, 0, nullptr);
    // A value longer than the buffer fills it untrimmed and unterminated.
    text[sizeof text - 1] = '\0';
    return static_cast<jfloat>(atof(text));
}

JNIEXPORT jstring JNICALL Java_DICOM_FileInterface_getString(JNIEnv *env, jobject, jlong handle, jshort group,
                                                             jshort element)
{
    DCM_ELEMENT e = dictionaryElement(group, element);
    DCM_OBJECT *object = handleObject(handle);
    U32 size = 0;
    (void)DCM_GetElementSize(&object, e.tag, &size);

    // Zero-filled buffers keep whatever the read leaves (nothing for an absent
    // attribute, raw bytes for a binary one) a terminated text.
    char local[128];
    memset(local, 0, sizeof local);
    char *heap = nullptr;
    if (size >= sizeof local && size != 0xFFFFFFFFu) {
        heap = static_cast<char *>(calloc(static_cast<size_t>(size) + 1, 1));
        if (heap == nullptr) {
            raiseMessage(env, JavaFault::memory, "Unable to malloc %u bytes in getString\n", size + 1);
            return nullptr;
        }
    }
    char *text = heap != nullptr ? heap : local;
    e.length = heap != nullptr ? size + 1 : static_cast<U32>(sizeof local);
    e.d.string = text;
    (void)DCM_ParseObject(&object, &e, 1, nullptr, 0, nullptr);
    if (heap == nullptr)
        local[sizeof local - 1] = '\0';

    jstring result = javaString(env, characterSetOf(&object), text, e.representation == DCM_PN);
    free(heap);
    return result;
}

} // extern "C"
