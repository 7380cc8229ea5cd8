// The fields of the viewer's Java classes that the natives fill or read, as the
// test VM declares them: each field's name and signature, in the classes' order.
#ifndef KAJ_VIEWER_CLASSES_H
#define KAJ_VIEWER_CLASSES_H

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace viewer {

using Fields = std::vector<std::pair<std::string, std::string>>;
constexpr const char *stringType = "Ljava/lang/String;";

// Pairs each name with the string signature, keeping the order given. It suits only classes whose
// fields are all strings; the mixed ones are spelled out pair by pair.
inline Fields stringFields(std::initializer_list<const char *> names)
{
    Fields f;
    for (const char *name : names)
        f.push_back({name, stringType});
    return f;
}

inline const Fields patientFields = stringFields({"PatientName", "PatientID", "BirthDate", "Sex"});
// The wrap-around test builds its fake image class from this list and then sets fields such as
// Rows and BitsAllocated by name, so a renamed entry has to change there too.
inline const Fields pixelModuleFields = {
    {"DCMObject", "J"},          {"PhotometricInterpretation", stringType},
    {"SamplesPerPixel", "I"},    {"Rows", "I"},
    {"Columns", "I"},            {"BitsAllocated", "I"},
    {"BitsStored", "I"},         {"HighBit", "I"},
    {"PixelRepresentation", "I"}, {"WindowCenter", "F"},
    {"WindowWidth", "F"},        {"RescaleSlope", "F"},
    {"RescaleIntercept", "F"},   {"FrameCount", "I"},
};
// A Java short is signed, so a 16-bit count of 40000 stored in such a field reads back as -25536.
inline const Fields paletteDescriptorFields = {{"Entries", "S"}, {"FirstPixel", "S"}, {"BitsPerPixel", "S"}};
inline const Fields waveformModuleFields = {
    {"DCMObject", "J"},        {"NumberOfChannels", "I"}, {"NumberOfSamples", "I"},
    {"SamplingFrequency", "F"}, {"GroupLabel", stringType}, {"WaveformSampleValueRepresentation", stringType},
};
// The two CodedValue fields hold object references, so their signature names the class in the same
// L...; form as a string's.
inline const Fields channelFields = {
    {"ChannelSensitivity", "F"}, {"ChannelSensitivityCorrectionFactor", "F"},
    {"ChannelBaseline", "F"},    {"BitsPerSample", "I"},
    {"ChannelStatus", stringType}, {"ChannelLabel", stringType},
    {"ChannelNumber", "I"},      {"ChannelSource", "LDICOM/Misc/CodedValue;"},
    {"ChannelSensitivityUnits", "LDICOM/Misc/CodedValue;"},
};
inline const Fields codedValueFields =
    stringFields({"CodeValue", "CodingSchemeDesignator", "CodingSchemeVersion", "CodeMeaning", "MappingResource",
                  "ContextGroupVersion", "ContextIdentifier"});
inline const Fields studyFields = stringFields(
    {"StudyDate", "StudyTime", "StudyDescription", "StudyInstanceUID", "StudyID", "AccessionNumber"});
inline const Fields seriesFields = stringFields({"Modality", "SeriesInstanceUID", "SeriesNumber"});
inline const Fields leafFields =
    stringFields({"RecordType", "FileID", "SOPClassUID", "SOPInstanceUID", "TransferSyntax"});

} // namespace viewer

#endif
