// What the viewer asks of the natives for one file, driven by outside bytes through
// the test VM; shared by the bridge fuzz target and the test that replays kept inputs.
#ifndef KAJ_BRIDGE_ENTRY_H
#define KAJ_BRIDGE_ENTRY_H

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "../tests/unit/fake_jni.h"
#include "../tests/unit/viewer_classes.h"
#include "bridge/natives.h"
#include "bridge/private.h"
#include "condition.h"
#include "fuzz_entry.h"
#include "lst.h"

namespace bridgeentry {

// ---- one native call ----------------------------------------------------------

// The calls that gave up with an exception of their own, and those of them
// that could not allocate.
inline int raisedCount = 0;
inline int outOfMemoryCount = 0;

// Runs one native; false when it raised an exception of its own. Whether it
// returned normally or raised, it must have given back all it borrowed, asked
// nothing of the VM but releases and the exception queries once an exception
// was pending, and held no more local references at once than the VM
// guarantees a native (16). The Java caller then sees the exception, so the
// next call starts without one.
template <typename Call> bool survive(Call call)
{
    fakejni::Vm *machine = fakejni::vm;
    const int startRefs = machine->localRefs;
    const int thrown = machine->thrown;
    machine->maxLocalRefs = startRefs;
    call();
    if (machine->callsWhilePending != 0 || machine->maxLocalRefs - startRefs > 16)
        abort();
    if (machine->lentArrays != 0 || machine->lentStrings != 0 || !machine->lent.empty())
        abort();
    machine->pending = false;
    if (machine->thrown == thrown)
        return true;
    raisedCount++;
    if (machine->thrownClass == "java/lang/OutOfMemoryError")
        outOfMemoryCount++;
    return false;
}

// ---- the Java side ----------------------------------------------------------

using namespace viewer;

// Arrays larger than this are not made, nor frames buffered; a frame description
// asking for more is skipped. A 512 x 512 frame fits, of three 16-bit samples too:
// the paths a larger frame takes are the same, and each larger array costs the
// harness (not the library) milliseconds an input.
constexpr int64_t arrayLimit = 1 << 18;
constexpr S32 frameLimit = 1 << 21;

// The objects, strings and arrays of one input, freed together with its VM.
class Session {
public:
    // With noArrays every array argument is null, as a Java caller may pass it.
    explicit Session(bool noArrays) : noArrays(noArrays) { fakejni::install(machine); }
    ~Session()
    {
        // Every allocation of an input is freed with it: libFuzzer runs a whole
        // leak scan after any input whose mallocs and frees do not pair up.
        fakejni::arrayLengths.clear();
        fakejni::untypedAccess.clear();
        fakejni::vm = nullptr;
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    JNIEnv *env() { return &machine.env; }

    jobject object(const Fields &fields)
    {
        classes.push_back(fakejni::FakeClass{fields});
        objects.push_back(fakejni::FakeObject{&classes.back(), {}, {}, {}, {}});
        return reinterpret_cast<jobject>(&objects.back());
    }
    fakejni::FakeObject &fields(jobject o) { return *fakejni::objectOf(o); }

    jstring string(const std::string &text)
    {
        texts.push_back(fakejni::FakeString{text});
        return reinterpret_cast<jstring>(&texts.back());
    }

    template <typename T> jarray array(std::deque<fakejni::FakeArray<T>> &store, int64_t length)
    {
        if (noArrays)
            return nullptr;
        store.push_back(fakejni::FakeArray<T>{std::vector<T>(static_cast<size_t>(length)), nullptr});
        jarray a = reinterpret_cast<jarray>(&store.back());
        fakejni::addArray<T>(a, static_cast<size_t>(length));
        return a;
    }
    jbyteArray bytes(int64_t n) { return static_cast<jbyteArray>(array(byteArrays, n)); }
    jshortArray shorts(int64_t n) { return static_cast<jshortArray>(array(shortArrays, n)); }
    jintArray ints(int64_t n) { return static_cast<jintArray>(array(intArrays, n)); }

    // An array is made only for a length from 0 up to the limit.
    static bool fits(int64_t n) { return n >= 0 && n <= arrayLimit; }

    // Lent bytes and arrays all given back: a native that returned normally kept nothing.
    bool settled() const { return machine.lentArrays == 0 && machine.lentStrings == 0 && machine.lent.empty(); }

private:
    const bool noArrays;
    fakejni::Vm machine;
    std::deque<fakejni::FakeClass> classes;
    std::deque<fakejni::FakeObject> objects;
    std::deque<fakejni::FakeString> texts;
    std::deque<fakejni::FakeArray<jbyte>> byteArrays;
    std::deque<fakejni::FakeArray<jshort>> shortArrays;
    std::deque<fakejni::FakeArray<jint>> intArrays;
};

// ---- the choices in front of the file ---------------------------------------

// The input is controlBytes of choices, then the file's bytes.
constexpr size_t controlBytes = 16;

struct Choices {
    const uint8_t *c;

    bool reduced() const { return c[0] & 0x01; }
    bool expanded() const { return c[0] & 0x02; }
    // The photometric interpretation the Java side holds: the file's, or one named here.
    const char *photometric() const
    {
        static const char *const names[] = {nullptr, "MONOCHROME2", "RGB", "PALETTE COLOR"};
        return names[(c[0] >> 2) & 3];
    }
    // Raw reads with the sizes below rather than those the file gives.
    bool ownSizes() const { return c[0] & 0x10; }
    // The Java object's Rows and Columns set to the sizes below before the display
    // natives run, as a Java caller may set them.
    bool ownDisplaySize() const { return c[0] & 0x40; }
    bool noArrays() const { return c[0] & 0x80; }
    // The classes of the Java objects as they are, or each without one field.
    const Fields &classOf(const Fields &fields, Fields &reduced) const
    {
        if (!(c[0] & 0x20))
            return fields;
        reduced = fields;
        reduced.erase(reduced.begin() + c[6] % reduced.size());
        return reduced;
    }
    // A frame from 0 to two past the last; 0 chooses the first.
    jint frame(jint frames) const { return static_cast<jint>((c[1] + 1u) % (static_cast<unsigned>(frames) + 2u)); }
    // Lengths off the exact ones by a signed byte: 0 asks for exactly what the native expects.
    int delta(int which) const { return static_cast<int8_t>(c[2 + which]); }
    jint channel() const { return c[6]; }
    jint recordIndex() const { return c[7] % 4; }
    jshort group() const { return static_cast<jshort>(c[8] << 8 | c[9]); }
    jshort element() const { return static_cast<jshort>(c[10] << 8 | c[11]); }
    jint remapSize() const { return c[12]; }
    jint rows() const { return c[13]; }
    jint columns() const { return c[14]; }
    jint samplesPerPixel() const { return c[15] % 5; }
};

// ---- the calls ------------------------------------------------------------

inline int64_t sized(int64_t exact, int delta) { return exact + delta; }

inline void readRawPixels(Session &s, jlong handle, jobject module, const Choices &choices)
{
    fakejni::FakeObject &m = s.fields(module);
    const jint rows = choices.ownSizes() ? choices.rows() : m.ints["Rows"];
    const jint columns = choices.ownSizes() ? choices.columns() : m.ints["Columns"];
    const jint samples = choices.ownSizes() ? choices.samplesPerPixel() : m.ints["SamplesPerPixel"];
    const jint frame = choices.frame(m.ints["FrameCount"]);
    const int64_t n = sized(product32(product32(rows, columns), samples), choices.delta(0));
    if (!Session::fits(n))
        return;
    JNIEnv *env = s.env();
    survive([&] { Java_DICOM_Module_ImagePixelModule_getPixelsByte(env, module, handle, s.bytes(n), rows, columns, samples); });
    survive([&] { Java_DICOM_Module_ImagePixelModule_getPixelsShort(env, module, handle, s.shorts(n), rows, columns, samples); });
    survive([&] {
        Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(env, module, handle, s.bytes(n), rows, columns, samples,
                                                             frame);
    });
    survive([&] {
        Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env, module, handle, s.shorts(n), rows, columns,
                                                              samples, frame);
    });
    const jint r = choices.remapSize() >> 4, k = choices.remapSize() & 15;
    survive([&] {
        Java_DICOM_Module_ImagePixelModule_remapPixelsByte(env, module, handle, s.bytes(r * k), r, k, 0,
                                                           s.ints(choices.samplesPerPixel() * 7));
    });
}

inline void readDisplayFrames(Session &s, jlong handle, jobject module, const Choices &choices)
{
    fakejni::FakeObject &m = s.fields(module);
    if (const char *photometric = choices.photometric())
        m.strings["PhotometricInterpretation"] = photometric;
    if (choices.ownDisplaySize()) {
        m.ints["Rows"] = choices.rows();
        m.ints["Columns"] = choices.columns();
    }
    const jint frame = choices.frame(m.ints["FrameCount"]);
    const int64_t n = sized(static_cast<int64_t>(std::max(m.ints["Rows"], 0)) * std::max(m.ints["Columns"], 0),
                            choices.delta(1));
    if (!Session::fits(n))
        return;
    // The natives buffer a whole stored frame before they look at the value: a
    // header that asks for gigabytes is a memory limit of the fuzzer, not a fault.
    JNIEnv *env = s.env();
    U16 rows = 0, columns = 0;
    DCM_OBJECT *object = handleObject(handle);
    survive([&] { (void)storedSize(env, &object, &rows, &columns); });
    for (int bits : {8, 16})
        if (storedFrameBytes(rows, columns, m.ints["SamplesPerPixel"], bits) > frameLimit)
            return;
    survive([&] { Java_DICOM_Module_ImagePixelModule_getPixelFrameAsColor(env, module, handle, s.ints(n), 0, 0, frame); });
    survive([&] {
        Java_DICOM_Module_ImagePixelModule_getPixelFrameAsIndexed(env, module, handle, s.bytes(n), 0, 0, frame);
    });
}

inline void readPalettes(Session &s, jlong handle, jobject module, const Choices &choices)
{
    JNIEnv *env = s.env();
    const jstring colours[] = {s.string("RED"), s.string("GREEN"), s.string("BLUE"), nullptr};
    for (jstring colour : colours) {
        jobject descriptor = s.object(paletteDescriptorFields);
        survive([&] { Java_DICOM_Module_ImagePixelModule_fillPaletteDescriptor(env, module, handle, colour, descriptor); });
        const U16 stated = static_cast<U16>(s.fields(descriptor).shorts["Entries"]);
        const jint entries = stated == 0 ? 65536 : stated;
        const int64_t n = sized(entries, choices.delta(2));
        if (!Session::fits(n))
            continue;
        survive([&] {
            Java_DICOM_Module_ImagePixelModule_fillPaletteMap(env, module, handle, colour, entries, 0, s.shorts(n));
        });
    }
}

inline void readImage(Session &s, jlong handle, const Choices &choices)
{
    JNIEnv *env = s.env();
    jobject patient = s.object(patientFields);
    survive([&] { Java_DICOM_InfoObj_Image_setPatientAttributes(env, patient, handle, patient); });
    Fields reduced;
    jobject module = s.object(choices.classOf(pixelModuleFields, reduced));
    survive([&] { Java_DICOM_InfoObj_Image_setImgAttributes(env, module, handle, module); });
    readRawPixels(s, handle, module, choices);
    readDisplayFrames(s, handle, module, choices);
    readPalettes(s, handle, module, choices);
}

inline void readWaveform(Session &s, jlong handle, const Choices &choices)
{
    JNIEnv *env = s.env();
    jobject patient = s.object(patientFields);
    survive([&] { Java_DICOM_InfoObj_Waveform_setPatientAttributes(env, patient, handle, patient); });
    Fields reducedModule, reducedChannel;
    jobject module = s.object(choices.classOf(waveformModuleFields, reducedModule));
    if (!survive([&] { Java_DICOM_InfoObj_Waveform_setWaveformModuleAttributes(env, module, handle, module); }))
        return;
    const jint channels = s.fields(module).ints["NumberOfChannels"];
    const jint samples = s.fields(module).ints["NumberOfSamples"];
    for (jint channel : {0, 1, channels - 1, channels, choices.channel()}) {
        jobject target = s.object(choices.classOf(channelFields, reducedChannel));
        s.fields(target).objects["ChannelSource"] = &s.fields(s.object(codedValueFields));
        s.fields(target).objects["ChannelSensitivityUnits"] = &s.fields(s.object(codedValueFields));
        survive([&] { Java_DICOM_Module_WaveformModule_setChannelAttributes(env, module, handle, channel, target); });
    }
    const int64_t n = sized(product32(channels, samples), choices.delta(3));
    if (!Session::fits(n))
        return;
    survive([&] { Java_DICOM_Module_WaveformModule_getSamplesByte(env, module, handle, s.bytes(n), channels, samples); });
    survive([&] { Java_DICOM_Module_WaveformModule_getSamplesShort(env, module, handle, s.shorts(n), channels, samples); });
}

// Record indices from the first two and the chosen one (past the end for short lists).
inline std::vector<jint> recordIndices(jint count, const Choices &choices)
{
    std::vector<jint> indices;
    for (jint i = 0; i < count && i < 2; i++)
        indices.push_back(i);
    indices.push_back(count + choices.recordIndex() - 2);
    return indices;
}

inline void readDirectory(Session &s, jlong handle, const Choices &choices)
{
    JNIEnv *env = s.env();
    jint patients = 0;
    survive([&] { patients = Java_DICOM_DDR_DIRInterface_getPatientCount(env, nullptr, handle); });
    for (jint p : recordIndices(patients, choices)) {
        jobject patient = s.object(patientFields);
        survive([&] { Java_DICOM_DDR_DIRInterface_setPatientAttributes(env, nullptr, handle, p, patient); });
        jstring patientID = s.string(s.fields(patient).strings["PatientID"]);
        jint studies = 0;
        survive([&] { studies = Java_DICOM_DDR_DIRInterface_getStudyCount(env, nullptr, handle, patientID); });
        for (jint t : recordIndices(studies, choices)) {
            jobject study = s.object(studyFields);
            survive([&] { Java_DICOM_DDR_DIRInterface_setStudyAttributes(env, nullptr, handle, patientID, t, study); });
            jstring studyUID = s.string(s.fields(study).strings["StudyInstanceUID"]);
            jint series = 0;
            survive([&] { series = Java_DICOM_DDR_DIRInterface_getSeriesCount(env, nullptr, handle, patientID, studyUID); });
            for (jint e : recordIndices(series, choices)) {
                jobject record = s.object(seriesFields);
                survive([&] {
                    Java_DICOM_DDR_DIRInterface_setSeriesAttributes(env, nullptr, handle, patientID, studyUID, e, record);
                });
                jstring seriesUID = s.string(s.fields(record).strings["SeriesInstanceUID"]);
                jint leaves = 0;
                survive([&] {
                    leaves = Java_DICOM_DDR_DIRInterface_getLeafCount(env, nullptr, handle, patientID, studyUID, seriesUID);
                });
                for (jint l : recordIndices(leaves, choices)) {
                    jobject leaf = s.object(leafFields);
                    survive([&] {
                        Java_DICOM_DDR_DIRInterface_setLeafAttributes(env, nullptr, handle, patientID, studyUID,
                                                                      seriesUID, l, leaf);
                    });
                }
            }
        }
    }
}

inline void readAttribute(Session &s, jlong handle, const Choices &choices)
{
    JNIEnv *env = s.env();
    survive([&] { (void)Java_DICOM_FileInterface_getInt(env, nullptr, handle, choices.group(), choices.element()); });
    survive([&] { (void)Java_DICOM_FileInterface_getFloat(env, nullptr, handle, choices.group(), choices.element()); });
    survive([&] { (void)Java_DICOM_FileInterface_getString(env, nullptr, handle, choices.group(), choices.element()); });
}

// One input: the file opened as the viewer opens it, everything read through
// every native family, then closed. A native that returns normally must have
// given back all it borrowed, and the close must give back the file.
inline void runBridge(const uint8_t *data, size_t size, const char *path)
{
    if (size < controlBytes)
        return;
    const Choices choices{data};
    if (!fuzzentry::writeFile(path, data + controlBytes, size - controlBytes))
        return;
    const int descriptors = fuzzentry::openDescriptors();
    if (choices.reduced())
        setenv("KAJ_REDUCED", "1", 1);
    else
        unsetenv("KAJ_REDUCED");
    if (choices.expanded())
        setenv("KAJ_EXPANDED", "1", 1);
    else
        unsetenv("KAJ_EXPANDED");
    {
        Session s(choices.noArrays());
        jlong handle = 0;
        survive([&] { handle = Java_DICOM_FileInterface_openFile(s.env(), nullptr, s.string(path)); });
        if (handle != 0) {
            readAttribute(s, handle, choices);
            readImage(s, handle, choices);
            readWaveform(s, handle, choices);
            readDirectory(s, handle, choices);
            if (!s.settled())
                abort();
            survive([&] { Java_DICOM_FileInterface_closeFile(s.env(), nullptr, handle); });
        }
    }
    (void)COND_PopCondition(TRUE);
    if (fuzzentry::openDescriptors() != descriptors)
        abort();
}

} // namespace bridgeentry

#endif
