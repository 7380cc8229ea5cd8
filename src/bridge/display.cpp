// Natives of DICOM.Module.ImagePixelModule that deliver frames mapped for display
// (monochrome, palette colour, RGB) and hand Java an image's palette descriptors and tables.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <span>

#include "bridge/mapping.h"
#include "bridge/natives.h"
#include "bridge/private.h"
#include "bridge/raise.h"
#include "condition.h"
#include "dicom_objects.h"

namespace {

// ---- the frame and its geometry ------------------------------------------

// The bytes of the buffer that getPixels filled, sized as it sizes it: stored
// rows x columns x samples per pixel x bytes per sample, in 32-bit arithmetic.
size_t frameBytes(const FRAME_GEOMETRY &geometry, S32 samplesPerPixel, int bitsAllocated)
{
    S32 bytes = storedFrameBytes(geometry.storedRows, geometry.storedColumns, samplesPerPixel, bitsAllocated);
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

std::span<const uint8_t> bytesOf(const void *frame, size_t bytes)
{
    return {static_cast<const uint8_t *>(frame), bytes};
}

std::span<const U16> wordsOf(const void *frame, size_t bytes)
{
    return {static_cast<const U16 *>(frame), bytes / 2};
}

// ---- the output arrays ----------------------------------------------------

// A display native's output between get and release: 32-bit colour pixels in
// a Java int array, or levels in a Java byte array. The frame is mapped into
// the array itself, lent as a critical region, so that no copy of it is made
// either way (measured in bench/compare-peers.sh); nothing may call the VM until
// the release. An absent array, or one the VM cannot lend, holds nothing.
template <typename Array, typename Element, typename Pixel> struct OUTPUT {
    JNIEnv *env;
    Array array;
    Element *elements;
    jsize length;

    static OUTPUT obtain(JNIEnv *env, Array array)
    {
        if (array == nullptr)
            return {env, array, nullptr, 0};
        jsize length = env->GetArrayLength(array);
        return {env, array, static_cast<Element *>(env->GetPrimitiveArrayCritical(array, nullptr)), length};
    }

    std::span<Pixel> pixels() const
    {
        return {reinterpret_cast<Pixel *>(elements), elements != nullptr ? static_cast<size_t>(length) : 0};
    }

    void release() const
    {
        if (elements != nullptr)
            env->ReleasePrimitiveArrayCritical(array, elements, 0);
    }
};

using COLOUR_OUTPUT = OUTPUT<jintArray, jint, U32>;
using INDEXED_OUTPUT = OUTPUT<jbyteArray, jbyte, uint8_t>;

// ---- monochrome -----------------------------------------------------------

// The frame (from 1) of the object's pixel data and its geometry: the object's own
// Rows and Columns, read once for both, beside the reported ones of the Java fields.
// Null, with the exception raised and nothing held, when either cannot be had. A
// frame is read before the output is lent, so a failure has nothing of Java's to give back.
void *storedFrame(JNIEnv *env, DCM_OBJECT **object, const IMAGE_PARAMETERS *parameters, int bitsAllocated, jint frame,
                FRAME_GEOMETRY *geometry)
{
    U16 rows = 0, columns = 0;
    void *values = getPixels(env, object, parameters->samplesPerPixel, bitsAllocated, frame, &rows, &columns);
    if (values != nullptr)
        *geometry = {rows, columns, parameters->rows, parameters->columns};
    return values;
}

template <typename Output, typename Array, typename Map>
void monochrome8(JNIEnv *env, jlong handle, Array pixels, jint frame, const IMAGE_PARAMETERS *parameters, Map map)
{
    DCM_OBJECT *object = handleObject(handle);
    FRAME_GEOMETRY geometry;
    void *values = storedFrame(env, &object, parameters, 8, frame, &geometry);
    if (values == nullptr)
        return;
    const Output output = Output::obtain(env, pixels);
    map(bytesOf(values, frameBytes(geometry, parameters->samplesPerPixel, 8)), output.pixels(), geometry,
        parameters->samplesPerPixel);
    output.release();
    free(values);
}

// Without a rescale slope the window mapping, with one the rescale mapping;
// either with the fields' window or, without a width, the default one.
template <typename Output, typename Array, typename Window, typename Rescale>
void monochrome16(JNIEnv *env, jlong handle, Array pixels, jint frame, const IMAGE_PARAMETERS *parameters,
                  Window window, Rescale rescale)
{
    DCM_OBJECT *object = handleObject(handle);
    FRAME_GEOMETRY geometry;
    void *values = storedFrame(env, &object, parameters, 16, frame, &geometry);
    if (values == nullptr)
        return;
    const Output output = Output::obtain(env, pixels);
    const GREY_FRAME source = {wordsOf(values, frameBytes(geometry, parameters->samplesPerPixel, 16)),
                               parameters->pixelRepresentation != 0};
    const WINDOW shown = displayWindow(parameters->windowCenter, parameters->windowWidth, parameters->highBit);
    if (parameters->rescaleSlope == 0.0f)
        window(source, output.pixels(), geometry, shown);
    else
        rescale(source, output.pixels(), geometry, parameters->rescaleSlope, parameters->rescaleIntercept, shown);
    free(values);
    output.release();
}

void getPixelFrameAsColor_Monochrome_8(JNIEnv *env, jobject, jlong handle, jintArray pixels, jint frame,
                                       const IMAGE_PARAMETERS *parameters)
{
    monochrome8<COLOUR_OUTPUT>(env, handle, pixels, frame, parameters, map8BitToColor32);
}

void getPixelFrameAsIndexed_Monochrome_8(JNIEnv *env, jobject, jlong handle, jbyteArray pixels, jint frame,
                                         const IMAGE_PARAMETERS *parameters)
{
    monochrome8<INDEXED_OUTPUT>(env, handle, pixels, frame, parameters, map8BitToIndexed);
}

void getPixelFrameAsColor_Monochrome_16(JNIEnv *env, jobject, jlong handle, jintArray pixels, jint frame,
                                        const IMAGE_PARAMETERS *parameters)
{
    monochrome16<COLOUR_OUTPUT>(env, handle, pixels, frame, parameters, map16BitToColor32, map16BitToColor32Slope);
}

void getPixelFrameAsIndexed_Monochrome_16(JNIEnv *env, jobject, jlong handle, jbyteArray pixels, jint frame,
                                          const IMAGE_PARAMETERS *parameters)
{
    monochrome16<INDEXED_OUTPUT>(env, handle, pixels, frame, parameters, map16BitToIndexed,
                                 map16BitToIndexedSlope);
}

void getPixelFrameAsColor_Monochrome(JNIEnv *env, jobject receiver, jlong handle, jintArray pixels, jint frame,
                                     const IMAGE_PARAMETERS *parameters)
{
    if (parameters->bitsAllocated == 8)
        getPixelFrameAsColor_Monochrome_8(env, receiver, handle, pixels, frame, parameters);
    else
        getPixelFrameAsColor_Monochrome_16(env, receiver, handle, pixels, frame, parameters);
}

void getPixelFrameAsIndexed_Monochrome(JNIEnv *env, jobject receiver, jlong handle, jbyteArray pixels, jint frame,
                                       const IMAGE_PARAMETERS *parameters)
{
    if (parameters->bitsAllocated == 8)
        getPixelFrameAsIndexed_Monochrome_8(env, receiver, handle, pixels, frame, parameters);
    else
        getPixelFrameAsIndexed_Monochrome_16(env, receiver, handle, pixels, frame, parameters);
}

// ---- palettes ---------------------------------------------------------------

constexpr int lookupTableBytes = paletteSize * 2;

// "RED" and "GREEN" choose those colours (0 and 1); any other text, or none, blue
// (2). -1 when the VM cannot lend the text (its exception pending).
int colourIndex(JNIEnv *env, jstring colour)
{
    if (colour == nullptr)
        return 2;
    StringChars chars(env, colour);
    const char *text = chars.get();
    if (text == nullptr)
        return -1;
    return strcmp(text, "RED") == 0 ? 0 : strcmp(text, "GREEN") == 0 ? 1 : 2;
}

// The fields of a Java palette descriptor, in the order of the descriptor's values.
constexpr FIELD_NAME descriptorFieldNames[] = {{"Entries", "S"}, {"FirstPixel", "S"}, {"BitsPerPixel", "S"}};
KEPT_CLASS_FIELDS<std::size(descriptorFieldNames)> keptDescriptorFields;

DCM_TAG descriptorTag(int colour) { return TAG_LookupTableDescRed + colour; }

DCM_TAG tableTag(int colour) { return TAG_LookupDataRed + colour; }

// Entries, first mapped value and bits per entry, read as one US value of 6
// bytes; all three 0 (and the condition stack cleared) when they cannot be read.
void fillPaletteDescriptor(DCM_OBJECT **object, DCM_TAG tag, U16 descriptor[3])
{
    DCM_ELEMENT e = parseRequest(tag, DCM_US, descriptor, 3 * sizeof(U16));
    U32 length = 0;
    void *position = nullptr;
    if (DCM_GetElementValue(object, &e, &length, &position) != DCM_NORMAL) {
        descriptor[0] = descriptor[1] = descriptor[2] = 0;
        (void)COND_PopCondition(TRUE);
    }
}

// Reads the table element described by e (its own length) into capacity bytes
// at destination. A longer table fills the capacity and counts as read; a table
// that cannot be read gives false.
bool readLookupTable(DCM_OBJECT **object, DCM_ELEMENT *e, void *destination, U32 capacity)
{
    const bool longer = e->length > capacity;
    if (longer)
        e->length = capacity;
    e->d.ot = destination;
    U32 length = 0;
    void *position = nullptr;
    CONDITION cond = DCM_GetElementValue(object, e, &length, &position);
    return cond == DCM_NORMAL || (longer && cond == DCM_GETINCOMPLETE);
}

// One lookup table into a 256-entry buffer: left as it is (and the condition
// kept) when the object has no such table, zeroed (and the stack cleared) when
// the table cannot be read.
void fillPaletteMap(DCM_OBJECT **object, DCM_TAG tag, U16 table[paletteSize])
{
    DCM_ELEMENT e;
    if (DCM_GetElement(object, tag, &e) != DCM_NORMAL)
        return;
    if (!readLookupTable(object, &e, table, lookupTableBytes)) {
        memset(table, 0, lookupTableBytes);
        (void)COND_PopCondition(TRUE);
    }
}

void fillPalettes(DCM_OBJECT **object, U16 red[paletteSize], U16 green[paletteSize], U16 blue[paletteSize])
{
    U16 descriptors[3][3] = {};
    // An absent table leaves its buffer as it starts: zeros.
    U16 tables[3][paletteSize] = {};
    U16 *palettes[3] = {red, green, blue};
    for (int colour = 0; colour < 3; colour++)
        fillPaletteDescriptor(object, descriptorTag(colour), descriptors[colour]);
    for (int colour = 0; colour < 3; colour++)
        fillPaletteMap(object, tableTag(colour), tables[colour]);
    for (int colour = 0; colour < 3; colour++)
        copyMap(descriptors[colour], tables[colour], palettes[colour]);
    for (int colour = 0; colour < 3; colour++)
        remap(palettes[colour]);
}

// ---- colour -------------------------------------------------------------------

void getPixelFrameAsColor_Palette(JNIEnv *env, jobject, jlong handle, jintArray pixels, jint frame,
                                  const IMAGE_PARAMETERS *parameters)
{
    DCM_OBJECT *object = handleObject(handle);
    U16 red[paletteSize], green[paletteSize], blue[paletteSize];
    fillPalettes(&object, red, green, blue);
    FRAME_GEOMETRY geometry;
    void *values = storedFrame(env, &object, parameters, 8, frame, &geometry);
    if (values == nullptr)
        return;
    const COLOUR_OUTPUT output = COLOUR_OUTPUT::obtain(env, pixels);
    mapPaletteToColor32(bytesOf(values, frameBytes(geometry, parameters->samplesPerPixel, 8)), output.pixels(),
                        geometry, red, green, blue);
    free(values);
    output.release();
}

void getPixelFrameAsColor_RGB(JNIEnv *env, jobject, jlong handle, jintArray pixels, jint frame,
                              const IMAGE_PARAMETERS *parameters)
{
    DCM_OBJECT *object = handleObject(handle);
    FRAME_GEOMETRY geometry;
    void *values = storedFrame(env, &object, parameters, 8, frame, &geometry);
    if (values == nullptr)
        return;
    const COLOUR_OUTPUT output = COLOUR_OUTPUT::obtain(env, pixels);
    mapRGBToColor32(bytesOf(values, frameBytes(geometry, parameters->samplesPerPixel, 8)), output.pixels(),
                    geometry);
    free(values);
    output.release();
}

// ---- dispatch -----------------------------------------------------------------

// The receiver's photometric interpretation and image description, handed to
// path(text, parameters); nothing is done when the receiver lacks the field or
// it holds no string.
template <typename Path> void dispatch(JNIEnv *env, jobject receiver, Path path)
{
    ImageFields fields(env, receiver);
    jfieldID field = fields[photometricField];
    if (field == nullptr)
        return;
    LocalRef<jstring> photometric(env, static_cast<jstring>(env->GetObjectField(receiver, field)));
    if (photometric == nullptr)
        return;
    StringChars text(env, photometric);
    if (text.get() == nullptr)
        return;
    IMAGE_PARAMETERS parameters;
    // A receiver lacking one of the image fields leaves its exception pending.
    if (getImageParameters(env, receiver, fields, &parameters))
        path(text.get(), &parameters);
}

bool isMonochrome(const char *text) { return strcmp(text, "MONOCHROME1") == 0 || strcmp(text, "MONOCHROME2") == 0; }

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameAsColor(JNIEnv *env, jobject receiver,
                                                                                jlong handle, jintArray pixels,
                                                                                jint, jint, jint frame)
{
    dispatch(env, receiver, [&](const char *text, const IMAGE_PARAMETERS *parameters) {
        if (isMonochrome(text))
            getPixelFrameAsColor_Monochrome(env, receiver, handle, pixels, frame, parameters);
        else if (strcmp(text, "RGB") == 0)
            getPixelFrameAsColor_RGB(env, receiver, handle, pixels, frame, parameters);
        else if (strcmp(text, "PALETTE COLOR") == 0)
            getPixelFrameAsColor_Palette(env, receiver, handle, pixels, frame, parameters);
    });
}

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameAsIndexed(JNIEnv *env, jobject receiver,
                                                                                  jlong handle, jbyteArray pixels,
                                                                                  jint, jint, jint frame)
{
    dispatch(env, receiver, [&](const char *text, const IMAGE_PARAMETERS *parameters) {
        if (isMonochrome(text)) {
            getPixelFrameAsIndexed_Monochrome(env, receiver, handle, pixels, frame, parameters);
        } else if (strcmp(text, "RGB") == 0) {
            raiseMessage(env, JavaFault::argument, "Not supposed to ask for indexed pixel data with RGB image\n");
        } else if (strcmp(text, "PALETTE COLOR") == 0) {
            raiseMessage(env, JavaFault::argument, "Not supposed to ask for indexed pixel data with palette color\n");
        }
    });
}

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_fillPaletteDescriptor(JNIEnv *env, jobject, jlong handle,
                                                                                 jstring colour, jobject descriptor)
{
    const int index = colourIndex(env, colour);
    if (index < 0)
        return;
    U16 values[3] = {0, 0, 0};
    DCM_OBJECT *object = handleObject(handle);
    fillPaletteDescriptor(&object, descriptorTag(index), values);
    if (descriptor == nullptr)
        return;

    ClassFields fields(env, descriptor, descriptorFieldNames, keptDescriptorFields);
    for (size_t i = 0; i < std::size(values); i++) {
        jfieldID field = fields[i];
        if (field == nullptr)
            break;
        env->SetShortField(descriptor, field, static_cast<jshort>(values[i]));
    }
}

JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_fillPaletteMap(JNIEnv *env, jobject, jlong handle,
                                                                          jstring colour, jint entries, jint,
                                                                          jshortArray table)
{
    const int index = colourIndex(env, colour);
    if (index < 0)
        return;
    DCM_OBJECT *object = handleObject(handle);
    DCM_ELEMENT e;
    if (DCM_GetElement(&object, tableTag(index), &e) != DCM_NORMAL || table == nullptr)
        return;
    // Tables under any representation are read; only a sequence is refused, by the read.
    e.representation = DCM_US;

    const jsize length = env->GetArrayLength(table);
    jshort *elements = env->GetShortArrayElements(table, nullptr);
    if (elements == nullptr)
        return;
    if (!readLookupTable(&object, &e, elements, 2u * static_cast<U32>(length))) {
        // No more entries than the array holds are cleared.
        const jint cleared = entries < 0 ? 0 : entries < length ? entries : length;
        memset(elements, 0, 2 * static_cast<size_t>(cleared));
        (void)COND_PopCondition(TRUE);
    }
    env->ReleaseShortArrayElements(table, elements, 0);
}

} // extern "C"
