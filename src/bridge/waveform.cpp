// Natives of DICOM.InfoObj.Waveform and DICOM.Module.WaveformModule: the first
// waveform's description, its channels with their coded values, and its samples.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/natives.h"
#include "bridge/private.h"
#include "bridge/raise.h"
#include "condition.h"
#include "lst.h"

namespace {

constexpr const char *codedValueSignature = "LDICOM/Misc/CodedValue;";

// The item list of a sequence attribute. An attribute of that tag held with
// another representation has no item list, which reads as an empty sequence.
CONDITION sequenceItems(DCM_OBJECT **object, DCM_TAG tag, LST_HEAD **items)
{
    *items = nullptr;
    LST_HEAD *list = nullptr;
    CONDITION cond = DCM_GetSequenceList(object, tag, &list);
    if (cond != DCM_NORMAL)
        return cond;
    DCM_ELEMENT stored;
    if (DCM_GetElement(object, tag, &stored) == DCM_NORMAL && stored.representation == DCM_SQ)
        *items = list;
    return DCM_NORMAL;
}

DCM_SEQUENCE_ITEM *firstItem(LST_HEAD **items)
{
    return *items != nullptr ? static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(items)) : nullptr;
}

// Every waveform native reads the first item of the Waveform Sequence; without
// one there is nothing to deliver: null, the exception raised.
DCM_SEQUENCE_ITEM *firstWaveformItem(JNIEnv *env, jlong handle)
{
    DCM_OBJECT *object = handleObject(handle);
    LST_HEAD *items = nullptr;
    if (sequenceItems(&object, TAG_WaveformSequence, &items) != DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return nullptr;
    }
    DCM_SEQUENCE_ITEM *item = firstItem(&items);
    if (item == nullptr)
        raiseMessage(env, JavaFault::content, "Empty waveform sequence\n");
    return item;
}

// The character set of an item of the waveform: its own, else the object's.
CharacterSet itemCharacterSet(jlong handle, DCM_OBJECT **item)
{
    DCM_OBJECT *object = handleObject(handle);
    return characterSetOf(item, characterSetOf(&object));
}

// The first number of a decimal text as atof reads it, in single precision.
float decimalValue(const char *text)
{
    return static_cast<float>(atof(text));
}

// A sampling frequency written as one value, or as a count and a duration
// ("1000\2" is 500 per second); empty pieces are skipped and no piece gives 1.
float samplingFrequency(char *text)
{
    const char *pieces[2] = {nullptr, nullptr};
    int count = 0;
    char *save = nullptr;
    for (char *piece = strtok_r(text, "\\", &save); piece != nullptr && count < 2;
         piece = strtok_r(nullptr, "\\", &save))
        pieces[count++] = piece;
    if (count == 0)
        return 1.0f;
    float first = decimalValue(pieces[0]);
    if (count == 1)
        return first;
    return static_cast<float>(static_cast<double>(first) / atof(pieces[1]));
}

// Fills the seven String fields of the Java coded value from the item; the
// fields whose attributes the parse did not reach are empty. False when the
// object's class lacks a field (its exception is then pending).
bool setCodedValues(JNIEnv *env, jobject codedValue, DCM_OBJECT **item, const CharacterSet &inherited)
{
    char value[17] = "";
    char designator[17] = "";
    char version[17] = "";
    char meaning[65] = "";
    char mapping[17] = "";
    char contextVersion[27] = "";
    char context[17] = "";
    S32 flags = 0;
    DCM_ELEMENT required[] = {
        parseRequest(TAG_CodeValue, DCM_SH, value, sizeof value),
        parseRequest(TAG_CodingSchemeDesignator, DCM_SH, designator, sizeof designator),
        parseRequest(TAG_CodingSchemeVersion, DCM_SH, version, sizeof version),
        parseRequest(TAG_CodeMeaning, DCM_LO, meaning, sizeof meaning),
    };
    DCM_FLAGGED_ELEMENT optional[] = {
        optionalRequest(TAG_MappingResource, DCM_CS, mapping, sizeof mapping, 0x1, &flags),
        optionalRequest(TAG_ContextGroupVersion, DCM_DT, contextVersion, sizeof contextVersion, 0x2, &flags),
        optionalRequest(TAG_ContextIdentifier, DCM_CS, context, sizeof context, 0x4, &flags),
    };
    if (DCM_ParseObject(item, required, 4, optional, 3, nullptr) != DCM_NORMAL)
        COND_DumpConditions();
    terminateText(value, designator, version, meaning, mapping, contextVersion, context);

    CharacterSet set = characterSetOf(item, inherited);
    LocalRef<jclass> cls(env, env->GetObjectClass(codedValue));
    return setStringField(env, cls, codedValue, "CodeValue", value, set) &&
                    setStringField(env, cls, codedValue, "CodingSchemeDesignator", designator, set) &&
                    setStringField(env, cls, codedValue, "CodingSchemeVersion", version, set) &&
                    setStringField(env, cls, codedValue, "CodeMeaning", meaning, set) &&
                    setStringField(env, cls, codedValue, "MappingResource", mapping, set) &&
                    setStringField(env, cls, codedValue, "ContextGroupVersion", contextVersion, set) &&
                    setStringField(env, cls, codedValue, "ContextIdentifier", context, set);
}

// Fills the coded value object held in the channel's field from the first item
// of the channel item's sequence. A missing or empty sequence, or a field that
// holds no object, leaves it as it is. False when the class lacks the field
// (after saying so on standard error) or the coded value's class lacks one.
bool setChannelCodedValue(JNIEnv *env, jclass cls, jobject channel, const char *field, DCM_OBJECT **channelItem,
                          DCM_TAG sequence, const CharacterSet &channelSet)
{
    jfieldID id = env->GetFieldID(cls, field, codedValueSignature);
    if (id == nullptr) {
        fprintf(stderr, "Could not find %s\n", field);
        return false;
    }
    LST_HEAD *items = nullptr;
    if (sequenceItems(channelItem, sequence, &items) != DCM_NORMAL)
        return true;
    DCM_SEQUENCE_ITEM *item = firstItem(&items);
    if (item == nullptr)
        return true;
    LocalRef<jobject> codedValue(env, env->GetObjectField(channel, id));
    if (codedValue == nullptr)
        return true;
    return setCodedValues(env, codedValue, &item->object, channelSet);
}

// Copies the first waveform's samples, multiplexed as stored, into the Java
// array, which must hold exactly channels x samplesPerChannel values.
template <typename Array>
void getSamples(JNIEnv *env, jlong handle, Array samples, jint channels, jint samplesPerChannel,
                const char *mismatch, DCM_VALUEREPRESENTATION representation)
{
    jsize n = arrayLength(env, samples);
    DCM_SEQUENCE_ITEM *item = firstWaveformItem(env, handle);
    if (item == nullptr)
        return;
    if (n != product32(channels, samplesPerChannel)) {
        raiseMessage(env, JavaFault::argument, mismatch, static_cast<int>(n), static_cast<int>(channels),
                     static_cast<int>(samplesPerChannel));
        return;
    }
    auto *elements = arrayElements(env, samples);
    if (elements == nullptr)
        return;
    // The read stops at the array's end whatever the stored length; a shorter
    // value fills only the array's start.
    DCM_ELEMENT e = parseRequest(TAG_WaveformData, representation, elements,
                                 static_cast<U32>(n) * static_cast<U32>(sizeof *elements));
    U32 copied = 0;
    void *position = nullptr;
    (void)DCM_GetElementValue(&item->object, &e, &copied, &position);
    releaseElements(env, samples, elements);
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_DICOM_InfoObj_Waveform_setPatientAttributes(JNIEnv *env, jobject, jlong handle,
                                                                         jobject target)
{
    setPatientAttributes(env, handle, target);
}

JNIEXPORT void JNICALL Java_DICOM_InfoObj_Waveform_setWaveformModuleAttributes(JNIEnv *env, jobject,
                                                                                jlong handle, jobject target)
{
    DCM_SEQUENCE_ITEM *item = firstWaveformItem(env, handle);
    if (item == nullptr)
        return;
    U16 channels = 0;
    U32 samples = 0;
    char frequency[34] = "";
    char representation[17] = "";
    char label[17] = "";
    // Group Label counts as found from the start, so it is always stored.
    S32 flags = 1;
    DCM_ELEMENT required[] = {
        parseRequest(TAG_NumberOfChannels, DCM_US, &channels, 2),
        parseRequest(TAG_NumberOfSamples, DCM_UL, &samples, 4),
        parseRequest(TAG_SamplingFrequency, DCM_DS, frequency, sizeof frequency),
        parseRequest(TAG_DataValueRepresentation, DCM_CS, representation, sizeof representation),
    };
    DCM_FLAGGED_ELEMENT optional[] = {
        optionalRequest(TAG_GroupLabel, DCM_SH, label, sizeof label, 0x1, &flags),
    };
    if (DCM_ParseObject(&item->object, required, 4, optional, 1, nullptr) != DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return;
    }
    terminateText(label);
    if (target == nullptr)
        return;

    CharacterSet set = itemCharacterSet(handle, &item->object);
    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    if (setLongField(env, cls, target, "DCMObject", handle) &&
        setIntField(env, cls, target, "NumberOfChannels", channels) &&
        setIntField(env, cls, target, "NumberOfSamples", static_cast<jint>(samples)) &&
        setFloatField(env, cls, target, "SamplingFrequency", samplingFrequency(frequency)) &&
        (!(flags & 0x1) || setStringField(env, cls, target, "GroupLabel", label, set)))
        (void)setStringField(env, cls, target, "WaveformSampleValueRepresentation", representation, set);
}

JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_setChannelAttributes(JNIEnv *env, jobject, jlong handle,
                                                                              jint channel, jobject target)
{
    DCM_SEQUENCE_ITEM *waveform = firstWaveformItem(env, handle);
    if (waveform == nullptr)
        return;
    LST_HEAD *channels = nullptr;
    if (sequenceItems(&waveform->object, TAG_ChannelDefinition, &channels) != DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return;
    }
    DCM_SEQUENCE_ITEM *item = firstItem(&channels);
    if (item != nullptr) {
        (void)LST_Position(&channels, item);
        for (jint k = channel; k > 0 && item != nullptr; k--)
            item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(&channels));
    }
    if (item == nullptr) {
        raiseMessage(env, JavaFault::content, "Empty channel sequence\n");
        return;
    }

    char sensitivity[17] = "";
    char correction[17] = "";
    char baseline[17] = "";
    U16 bitsPerSample = 0;
    char status[17] = "";
    char number[13] = "";
    char label[17] = "";
    S32 flags = 0;
    DCM_ELEMENT required[] = {
        parseRequest(TAG_ChannelSensitivity, DCM_DS, sensitivity, sizeof sensitivity),
        parseRequest(TAG_ChannelSensitivityCorrectionFactor, DCM_DS, correction, sizeof correction),
        parseRequest(TAG_ChannelBaseline, DCM_DS, baseline, sizeof baseline),
        parseRequest(TAG_BitsPerSample, DCM_US, &bitsPerSample, 2),
    };
    DCM_FLAGGED_ELEMENT optional[] = {
        optionalRequest(TAG_ChannelStatus, DCM_CS, status, sizeof status, 0x1, &flags),
        optionalRequest(TAG_ChannelNumber_003A, DCM_IS, number, sizeof number, 0x2, &flags),
        optionalRequest(TAG_ChannelLabel, DCM_IS, label, sizeof label, 0x4, &flags),
    };
    if (DCM_ParseObject(&item->object, required, 4, optional, 3, nullptr) != DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return;
    }
    terminateText(status, number, label);
    if (target == nullptr)
        return;

    CharacterSet set = characterSetOf(&item->object, itemCharacterSet(handle, &waveform->object));
    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    // As atoi reads it: blanks, a sign, digits; 0 when there are none.
    jint channelNumber = (flags & 0x2) ? static_cast<jint>(strtol(number, nullptr, 10)) : channel;
    // A missing field leaves its exception pending, and nothing more is asked of the VM.
    if (setFloatField(env, cls, target, "ChannelSensitivity", decimalValue(sensitivity)) &&
        setFloatField(env, cls, target, "ChannelSensitivityCorrectionFactor", decimalValue(correction)) &&
        setFloatField(env, cls, target, "ChannelBaseline", decimalValue(baseline)) &&
        setIntField(env, cls, target, "BitsPerSample", bitsPerSample) &&
        setStringField(env, cls, target, "ChannelStatus", status, set) &&
        setStringField(env, cls, target, "ChannelLabel", label, set) &&
        setIntField(env, cls, target, "ChannelNumber", channelNumber) &&
        setChannelCodedValue(env, cls, target, "ChannelSource", &item->object, TAG_WaveformSource, set))
        (void)setChannelCodedValue(env, cls, target, "ChannelSensitivityUnits", &item->object,
                                   TAG_ChannelSensitivityUnits, set);
}

// The channel source arrives with the channel attributes; this native is kept for the class's callers.
JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_setChannelSource(JNIEnv *, jobject) {}

JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_getSamplesByte(JNIEnv *env, jobject, jlong handle,
                                                                        jbyteArray samples, jint channels,
                                                                        jint samplesPerChannel)
{
    getSamples(env, handle, samples, channels, samplesPerChannel,
               "Byte: Len = %d, channels = %d, samplesPerChannel = %d\n", DCM_OB);
}

JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_getSamplesShort(JNIEnv *env, jobject, jlong handle,
                                                                         jshortArray samples, jint channels,
                                                                         jint samplesPerChannel)
{
    getSamples(env, handle, samples, channels, samplesPerChannel,
               "Len = %d, channels = %d, samplesPerChannel = %d\n", DCM_US);
}

} // extern "C"
