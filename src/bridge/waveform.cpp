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

// What the natives read of a coded value item, of the waveform item and of a
// channel item; members the parse did not reach stay empty or zero. The tables
// list the attributes in the order the parse asks for them; each optional one
// found sets bit 1 << its index in the flags.
struct CodedValueAttributes {
    char value[17] = "";
    char designator[17] = "";
    char version[17] = "";
    char meaning[65] = "";
    char mapping[17] = "";
    char contextVersion[27] = "";
    char context[17] = "";
};
constexpr AttributeSource<CodedValueAttributes> requiredCodedValueAttributes[] = {
    {TAG_CodeValue, DCM_SH, ATTRIBUTE_MEMBER(CodedValueAttributes, value)},
    {TAG_CodingSchemeDesignator, DCM_SH, ATTRIBUTE_MEMBER(CodedValueAttributes, designator)},
    {TAG_CodingSchemeVersion, DCM_SH, ATTRIBUTE_MEMBER(CodedValueAttributes, version)},
    {TAG_CodeMeaning, DCM_LO, ATTRIBUTE_MEMBER(CodedValueAttributes, meaning)},
};
constexpr AttributeSource<CodedValueAttributes> optionalCodedValueAttributes[] = {
    {TAG_MappingResource, DCM_CS, ATTRIBUTE_MEMBER(CodedValueAttributes, mapping)},
    {TAG_ContextGroupVersion, DCM_DT, ATTRIBUTE_MEMBER(CodedValueAttributes, contextVersion)},
    {TAG_ContextIdentifier, DCM_CS, ATTRIBUTE_MEMBER(CodedValueAttributes, context)},
};

struct WaveformAttributes {
    U16 channels = 0;
    U32 samples = 0;
    char frequency[34] = "";
    char representation[17] = "";
    char label[17] = "";
};
constexpr AttributeSource<WaveformAttributes> requiredWaveformAttributes[] = {
    {TAG_NumberOfChannels, DCM_US, ATTRIBUTE_MEMBER(WaveformAttributes, channels)},
    {TAG_NumberOfSamples, DCM_UL, ATTRIBUTE_MEMBER(WaveformAttributes, samples)},
    {TAG_SamplingFrequency, DCM_DS, ATTRIBUTE_MEMBER(WaveformAttributes, frequency)},
    {TAG_DataValueRepresentation, DCM_CS, ATTRIBUTE_MEMBER(WaveformAttributes, representation)},
};
constexpr AttributeSource<WaveformAttributes> optionalWaveformAttributes[] = {
    {TAG_GroupLabel, DCM_SH, ATTRIBUTE_MEMBER(WaveformAttributes, label)},
};

struct ChannelAttributes {
    char sensitivity[17] = "";
    char correction[17] = "";
    char baseline[17] = "";
    U16 bitsPerSample = 0;
    char status[17] = "";
    char number[13] = "";
    char label[17] = "";
};
constexpr AttributeSource<ChannelAttributes> requiredChannelAttributes[] = {
    {TAG_ChannelSensitivity, DCM_DS, ATTRIBUTE_MEMBER(ChannelAttributes, sensitivity)},
    {TAG_ChannelSensitivityCorrectionFactor, DCM_DS, ATTRIBUTE_MEMBER(ChannelAttributes, correction)},
    {TAG_ChannelBaseline, DCM_DS, ATTRIBUTE_MEMBER(ChannelAttributes, baseline)},
    {TAG_BitsPerSample, DCM_US, ATTRIBUTE_MEMBER(ChannelAttributes, bitsPerSample)},
};
constexpr AttributeSource<ChannelAttributes> optionalChannelAttributes[] = {
    {TAG_ChannelStatus, DCM_CS, ATTRIBUTE_MEMBER(ChannelAttributes, status)},
    {TAG_ChannelNumber_003A, DCM_IS, ATTRIBUTE_MEMBER(ChannelAttributes, number)},
    {TAG_ChannelLabel, DCM_IS, ATTRIBUTE_MEMBER(ChannelAttributes, label)},
};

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
    CodedValueAttributes c;
    S32 flags = 0;
    if (parseAttributes(item, &c, requiredCodedValueAttributes, optionalCodedValueAttributes, &flags) != DCM_NORMAL)
        COND_DumpConditions();
    terminateText(c.value, c.designator, c.version, c.meaning, c.mapping, c.contextVersion, c.context);

    CharacterSet set = characterSetOf(item, inherited);
    LocalRef<jclass> cls(env, env->GetObjectClass(codedValue));
    return setStringField(env, cls, codedValue, "CodeValue", c.value, set) &&
           setStringField(env, cls, codedValue, "CodingSchemeDesignator", c.designator, set) &&
           setStringField(env, cls, codedValue, "CodingSchemeVersion", c.version, set) &&
           setStringField(env, cls, codedValue, "CodeMeaning", c.meaning, set) &&
           setStringField(env, cls, codedValue, "MappingResource", c.mapping, set) &&
           setStringField(env, cls, codedValue, "ContextGroupVersion", c.contextVersion, set) &&
           setStringField(env, cls, codedValue, "ContextIdentifier", c.context, set);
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
    WaveformAttributes w;
    // Group Label counts as found from the start, so it is always stored.
    S32 flags = 1;
    if (parseAttributes(&item->object, &w, requiredWaveformAttributes, optionalWaveformAttributes, &flags) !=
        DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return;
    }
    terminateText(w.label);
    if (target == nullptr)
        return;

    CharacterSet set = itemCharacterSet(handle, &item->object);
    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    if (setLongField(env, cls, target, "DCMObject", handle) &&
        setIntField(env, cls, target, "NumberOfChannels", w.channels) &&
        setIntField(env, cls, target, "NumberOfSamples", static_cast<jint>(w.samples)) &&
        setFloatField(env, cls, target, "SamplingFrequency", samplingFrequency(w.frequency)) &&
        (!(flags & 0x1) || setStringField(env, cls, target, "GroupLabel", w.label, set)))
        (void)setStringField(env, cls, target, "WaveformSampleValueRepresentation", w.representation, set);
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

    ChannelAttributes c;
    S32 flags = 0;
    if (parseAttributes(&item->object, &c, requiredChannelAttributes, optionalChannelAttributes, &flags) !=
        DCM_NORMAL) {
        raiseConditions(env, JavaFault::content);
        return;
    }
    terminateText(c.status, c.number, c.label);
    if (target == nullptr)
        return;

    CharacterSet set = characterSetOf(&item->object, itemCharacterSet(handle, &waveform->object));
    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    // As atoi reads it: blanks, a sign, digits; 0 when there are none.
    jint channelNumber = (flags & 0x2) ? static_cast<jint>(strtol(c.number, nullptr, 10)) : channel;
    // A missing field leaves its exception pending, and nothing more is asked of the VM.
    if (setFloatField(env, cls, target, "ChannelSensitivity", decimalValue(c.sensitivity)) &&
        setFloatField(env, cls, target, "ChannelSensitivityCorrectionFactor", decimalValue(c.correction)) &&
        setFloatField(env, cls, target, "ChannelBaseline", decimalValue(c.baseline)) &&
        setIntField(env, cls, target, "BitsPerSample", c.bitsPerSample) &&
        setStringField(env, cls, target, "ChannelStatus", c.status, set) &&
        setStringField(env, cls, target, "ChannelLabel", c.label, set) &&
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
