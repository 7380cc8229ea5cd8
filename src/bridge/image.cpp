// Natives of DICOM.InfoObj.Image that fill Java objects with patient and image
// attributes, and the readers of the image description the display natives use.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "bridge/natives.h"
#include "bridge/private.h"
#include "dicom_objects.h"

namespace {

// The first number of a decimal text; fallback when the text holds none.
float decimalValue(const char *text, float fallback)
{
    float value = fallback;
    (void)sscanf(text, "%f", &value);
    return value;
}

// Halves large multi-frame images under KAJ_REDUCED, quadruples very small
// ones under KAJ_EXPANDED; a reduced image is never small enough to expand.
void reportedSize(U16 *rows, U16 *columns, int frames)
{
    if (getenv("KAJ_REDUCED") != nullptr && *rows > 512 && *columns > 512 && frames > 1) {
        *rows = static_cast<U16>(*rows / 2);
        *columns = static_cast<U16>(*columns / 2);
    }
    if (getenv("KAJ_EXPANDED") != nullptr && *rows < 128 && *columns < 128) {
        *rows = static_cast<U16>(*rows * 4);
        *columns = static_cast<U16>(*columns * 4);
    }
}

// The fields of ImageFields, and their IDs for the classes that have them all.
constexpr FIELD_NAME imageFieldNames[] = {
    {"PhotometricInterpretation", "Ljava/lang/String;"},
    {"Rows", "I"},
    {"Columns", "I"},
    {"BitsAllocated", "I"},
    {"BitsStored", "I"},
    {"HighBit", "I"},
    {"PixelRepresentation", "I"},
    {"SamplesPerPixel", "I"},
    {"WindowCenter", "F"},
    {"WindowWidth", "F"},
    {"RescaleSlope", "F"},
    {"RescaleIntercept", "F"},
};
static_assert(std::size(imageFieldNames) == imageFieldCount);
KEPT_CLASS_FIELDS<imageFieldCount> keptImageFields;

// The image description setImgAttributes reads; what a failed parse did not
// reach keeps these values.
struct ImageAttributes {
    U16 rows = 0, columns = 0, bitsAllocated = 0, bitsStored = 0, highBit = 0, pixelRepresentation = 0,
        samplesPerPixel = 0;
    char photometric[17] = "";
    char windowCenter[17] = "0";
    char windowWidth[17] = "0";
    char rescaleSlope[17] = "1";
    char rescaleIntercept[17] = "0";
    char frames[13] = "1";
};

// In the order the parse asks for them.
constexpr AttributeSource<ImageAttributes> requiredImageAttributes[] = {
    {TAG_Rows, DCM_US, ATTRIBUTE_MEMBER(ImageAttributes, rows)},
    {TAG_Columns, DCM_US, ATTRIBUTE_MEMBER(ImageAttributes, columns)},
    {TAG_BitsAllocated, DCM_US, ATTRIBUTE_MEMBER(ImageAttributes, bitsAllocated)},
    {TAG_BitsStored, DCM_US, ATTRIBUTE_MEMBER(ImageAttributes, bitsStored)},
    {TAG_HighBit, DCM_US, ATTRIBUTE_MEMBER(ImageAttributes, highBit)},
    {TAG_PixelRepresentation, DCM_US, ATTRIBUTE_MEMBER(ImageAttributes, pixelRepresentation)},
    {TAG_SamplesPerPixel, DCM_US, ATTRIBUTE_MEMBER(ImageAttributes, samplesPerPixel)},
    {TAG_PhotometricInterpretation, DCM_CS, ATTRIBUTE_MEMBER(ImageAttributes, photometric)},
};
// The parse ORs 1 << index into the found flags for each one it finds.
constexpr AttributeSource<ImageAttributes> optionalImageAttributes[] = {
    {TAG_WindowCenter, DCM_DS, ATTRIBUTE_MEMBER(ImageAttributes, windowCenter)},
    {TAG_WindowWidth, DCM_DS, ATTRIBUTE_MEMBER(ImageAttributes, windowWidth)},
    {TAG_RescaleSlope, DCM_DS, ATTRIBUTE_MEMBER(ImageAttributes, rescaleSlope)},
    {TAG_RescaleIntercept, DCM_DS, ATTRIBUTE_MEMBER(ImageAttributes, rescaleIntercept)},
    {TAG_NumberOfFrames, DCM_IS, ATTRIBUTE_MEMBER(ImageAttributes, frames)},
};

// The int fields of the Java image, set in this order after DCMObject and PhotometricInterpretation.
struct IntegerField {
    const char *field;
    U16 ImageAttributes::*value;
};
constexpr IntegerField integerFields[] = {
    {"SamplesPerPixel", &ImageAttributes::samplesPerPixel},
    {"Rows", &ImageAttributes::rows},
    {"Columns", &ImageAttributes::columns},
    {"BitsAllocated", &ImageAttributes::bitsAllocated},
    {"BitsStored", &ImageAttributes::bitsStored},
    {"HighBit", &ImageAttributes::highBit},
    {"PixelRepresentation", &ImageAttributes::pixelRepresentation},
};

// The float fields, each set only when its attribute was found (flag), from the
// first number of its text or fallback.
struct DecimalField {
    const char *field;
    char (ImageAttributes::*text)[17];
    float fallback;
    S32 flag;
};
constexpr DecimalField decimalFields[] = {
    {"WindowCenter", &ImageAttributes::windowCenter, 0.0f, 0x1},
    {"WindowWidth", &ImageAttributes::windowWidth, 0.0f, 0x2},
    {"RescaleSlope", &ImageAttributes::rescaleSlope, 1.0f, 0x4},
    {"RescaleIntercept", &ImageAttributes::rescaleIntercept, 0.0f, 0x8},
};

} // namespace

ImageFields::ImageFields(JNIEnv *env, jobject image) : ClassFields(env, image, imageFieldNames, keptImageFields) {}

bool getImageParameters(JNIEnv *env, jobject image, ImageFields &fields, IMAGE_PARAMETERS *out)
{
    *out = {};
    S32 *const integers[] = {&out->rows,    &out->columns,             &out->bitsAllocated,  &out->bitsStored,
                             &out->highBit, &out->pixelRepresentation, &out->samplesPerPixel};
    float *const decimals[] = {&out->windowCenter, &out->windowWidth, &out->rescaleSlope, &out->rescaleIntercept};
    size_t field = photometricField + 1;
    for (S32 *value : integers) {
        jfieldID id = fields[field++];
        if (id == nullptr)
            return false;
        *value = env->GetIntField(image, id);
    }
    for (float *value : decimals) {
        jfieldID id = fields[field++];
        if (id == nullptr)
            return false;
        *value = env->GetFloatField(image, id);
    }
    return true;
}

void getImageParameters(JNIEnv *env, jobject image, IMAGE_PARAMETERS *out)
{
    if (exceptionPending(env)) {
        *out = {};
        return;
    }
    ImageFields fields(env, image);
    (void)getImageParameters(env, image, fields, out);
}

void setPatientAttributes(JNIEnv *env, jlong handle, jobject target)
{
    char name[65] = "";
    char id[65] = "";
    char birthDate[9] = "";
    char sex[17] = "";
    // Patient Name counts as found from the start, so it is always stored.
    S32 flags = 1;
    DCM_FLAGGED_ELEMENT request[] = {
        optionalRequest(TAG_PatientName, DCM_PN, name, sizeof name, 0x1, &flags),
        optionalRequest(TAG_PatientID, DCM_LO, id, sizeof id, 0x2, &flags),
        optionalRequest(TAG_PatientBirthdate, DCM_DA, birthDate, sizeof birthDate, 0x4, &flags),
        optionalRequest(TAG_PatientSex, DCM_CS, sex, sizeof sex, 0x8, &flags),
    };
    DCM_OBJECT *object = handleObject(handle);
    (void)DCM_ParseObject(&object, nullptr, 0, request, 4, nullptr);
    terminateText(name, id, birthDate, sex);
    if (target == nullptr)
        return;

    CharacterSet set = characterSetOf(&object);
    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    if (flags & 0x1) {
        if (!setStringField(env, cls, target, "PatientName", name, set, true))
            return;
    }
    if (flags & 0x2) {
        if (!setStringField(env, cls, target, "PatientID", id, set))
            return;
    }
    if (!(flags & 0x4))
        birthDate[0] = '\0';
    if (!setStringField(env, cls, target, "BirthDate", birthDate, set))
        return;
    if (flags & 0x8)
        (void)setStringField(env, cls, target, "Sex", sex, set);
}

extern "C" {

JNIEXPORT void JNICALL Java_DICOM_InfoObj_Image_setPatientAttributes(JNIEnv *env, jobject, jlong handle,
                                                                      jobject target)
{
    setPatientAttributes(env, handle, target);
}

JNIEXPORT void JNICALL Java_DICOM_InfoObj_Image_setImgAttributes(JNIEnv *env, jobject, jlong handle,
                                                                  jobject target)
{
    ImageAttributes a;
    // Window Center counts as found from the start, so it is always stored.
    S32 flags = 1;
    DCM_OBJECT *object = handleObject(handle);
    (void)parseAttributes(&object, &a, requiredImageAttributes, optionalImageAttributes, &flags);
    terminateText(a.photometric, a.windowCenter, a.windowWidth, a.rescaleSlope, a.rescaleIntercept, a.frames);
    if (target == nullptr)
        return;

    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    // As atoi reads it: blanks, a sign, digits; 0 when there are none.
    int frameCount = static_cast<int>(strtol(a.frames, nullptr, 10));
    if (frameCount <= 0)
        frameCount = 1;
    reportedSize(&a.rows, &a.columns, frameCount);

    if (!setLongField(env, cls, target, "DCMObject", handle) ||
        !setStringField(env, cls, target, "PhotometricInterpretation", a.photometric, characterSetOf(&object)))
        return;
    for (const IntegerField &f : integerFields)
        if (!setIntField(env, cls, target, f.field, a.*f.value))
            return;
    // A present text without a number keeps the attribute's default value.
    for (const DecimalField &f : decimalFields)
        if ((flags & f.flag) && !setFloatField(env, cls, target, f.field, decimalValue(a.*f.text, f.fallback)))
            return;
    (void)setIntField(env, cls, target, "FrameCount", frameCount);
}

} // extern "C"
