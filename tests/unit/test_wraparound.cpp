/* Sizes whose 32-bit products wrap, crafted against the pixel, frame, display and
 * waveform natives: the wrapped value is kept, and no read or write leaves its array. */
#include <gtest/gtest.h>

#include <jni.h>
#include <stdlib.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bridge/natives.h"
#include "bridge/private.h"
#define FAKE_JNI_EXPECT(condition, message) EXPECT_TRUE(condition) << message
#include "fake_jni.h"
#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"
#include "viewer_classes.h"

namespace {

using namespace fakejni;

constexpr DCM_TAG pixelDataTag = DCM_MAKETAG(0x7FE0, 0x0010);

// Bytes that differ from one 64 KiB frame to the next: value i is i mod 251.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i % 251);
    return b;
}

// The fake VM lends every array as an exact-size heap copy, so the sanitizers
// see any access past its end.
class WrapAround : public ObjectTest {
protected:
    Vm machine;
    std::deque<FakeClass> classes;
    std::deque<FakeObject> objects;
    std::deque<FakeArray<jbyte>> byteArrays;
    std::deque<FakeArray<jshort>> shortArrays;
    std::deque<FakeArray<jint>> intArrays;

    void SetUp() override
    {
        install(machine);
        ObjectTest::SetUp();
    }
    void TearDown() override
    {
        ObjectTest::TearDown();
        EXPECT_EQ(machine.lentArrays, 0) << "array elements not given back";
        arrayLengths.clear();
    }

    JNIEnv *env() { return &machine.env; }
    jlong handle() { return objectHandle(object); }

    template <typename T> jarray newArray(std::deque<FakeArray<T>> &store, size_t n)
    {
        store.push_back(FakeArray<T>{std::vector<T>(n), nullptr});
        jarray a = reinterpret_cast<jarray>(&store.back());
        arrayLengths[a] = n;
        return a;
    }
    jbyteArray bytes(size_t n) { return static_cast<jbyteArray>(newArray(byteArrays, n)); }
    jshortArray shorts(size_t n) { return static_cast<jshortArray>(newArray(shortArrays, n)); }
    jintArray ints(size_t n) { return static_cast<jintArray>(newArray(intArrays, n)); }
    template <typename T> const Bytes contents(jarray a)
    {
        const std::vector<T> &v = arrayOf<T>(a)->values;
        const auto *p = reinterpret_cast<const unsigned char *>(v.data());
        return Bytes(p, p + v.size() * sizeof(T));
    }

    void us(DCM_TAG tag, U16 value) { ASSERT_EQ(addElement(&object, tag, DCM_US, &value, 2), DCM_NORMAL); }
};

// rows x columns x samples is 65537 x 65536 x 1 = 2^32 + 65536, which wraps to
// 65536: an array of 65536 values is accepted, and frame k is the k-th run of
// 65536 values. Frame -65535 puts the frame offset at -2^32 x (bytes per
// value), which wraps to 0, the first frame.
TEST_F(WrapAround, PixelFramesOfAWrappingSizeStayInTheirArrays)
{
    const Bytes stored = pattern(4 * 65536);
    ASSERT_EQ(addElement(&object, pixelDataTag, DCM_OB, stored.data(), static_cast<U32>(stored.size())), DCM_NORMAL);
    const jint rows = 65537, columns = 65536;
    struct {
        bool shortValues;
        jint frame;  // 0: the whole-value native
        size_t start;
    } cases[] = {
        {false, 0, 0}, {false, 2, 65536}, {false, 4, 3 * 65536}, {false, -65535, 0},
        {true, 0, 0},  {true, 2, 2 * 65536}, {true, -65535, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.shortValues ? "short" : "byte") << " frame " << c.frame);
        Bytes got;
        if (c.shortValues) {
            jshortArray a = shorts(65536);
            if (c.frame == 0)
                Java_DICOM_Module_ImagePixelModule_getPixelsShort(env(), nullptr, handle(), a, rows, columns, 1);
            else
                Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env(), nullptr, handle(), a, rows, columns, 1,
                                                                      c.frame);
            got = contents<jshort>(a);
        } else {
            jbyteArray a = bytes(65536);
            if (c.frame == 0)
                Java_DICOM_Module_ImagePixelModule_getPixelsByte(env(), nullptr, handle(), a, rows, columns, 1);
            else
                Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(env(), nullptr, handle(), a, rows, columns, 1,
                                                                     c.frame);
            got = contents<jbyte>(a);
        }
        EXPECT_TRUE(std::equal(got.begin(), got.end(), stored.begin() + static_cast<long>(c.start)));
        EXPECT_EQ(COND_PopCondition(TRUE), COND_NORMAL);
    }
}

// The stored frame of 65535 x 65535 samples at -1 sample per pixel is
// 65535^2 x -1 = 131071 bytes in 32 bits: the frame buffer holds exactly that,
// and the display mapping reads it through a view of the same size.
TEST_F(WrapAround, AFrameBufferOfAWrappingSizeIsExactlyThatSize)
{
    us(DCM_MAKETAG(0x0028, 0x0010), 65535);
    us(DCM_MAKETAG(0x0028, 0x0011), 65535);
    const Bytes stored = pattern(2 * 131072);
    ASSERT_EQ(addElement(&object, pixelDataTag, DCM_OB, stored.data(), static_cast<U32>(stored.size())), DCM_NORMAL);

    auto *frame = static_cast<unsigned char *>(getPixels(&object, -1, 8, 2));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(std::equal(frame, frame + 131071, stored.begin() + 131071));
    free(frame);

    classes.push_back(FakeClass{viewer::pixelModuleFields});
    objects.push_back(FakeObject{&classes.back(), {}, {}, {}, {}});
    FakeObject &image = objects.back();
    image.strings["PhotometricInterpretation"] = "RGB";
    image.ints = {{"SamplesPerPixel", -1}, {"Rows", 65535}, {"Columns", 65535}, {"BitsAllocated", 8}};
    jintArray pixels = ints(16);
    Java_DICOM_Module_ImagePixelModule_getPixelFrameAsColor(env(), reinterpret_cast<jobject>(&image), handle(),
                                                            pixels, 0, 0, 1);
    const std::vector<jint> &colours = arrayOf<jint>(pixels)->values;
    for (size_t p = 0; p < colours.size(); p++)
        EXPECT_EQ(colours[p], stored[3 * p] << 16 | stored[3 * p + 1] << 8 | stored[3 * p + 2]) << p;
}

// channels x samples per channel is 65536 x 65537, which wraps to 65536: an
// array of 65536 samples takes the first 65536 stored samples and no more.
TEST_F(WrapAround, WaveformSamplesOfAWrappingCountStayInTheirArray)
{
    const Bytes stored = pattern(4 * 65536);
    LST_HEAD *items = LST_Create();
    auto *item = static_cast<DCM_SEQUENCE_ITEM *>(std::calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
    ASSERT_EQ(DCM_CreateObject(&item->object, 0), DCM_NORMAL);
    ASSERT_EQ(addElement(&item->object, DCM_MAKETAG(0x003A, 0x1000), DCM_OW, stored.data(),
                         static_cast<U32>(stored.size())),
              DCM_NORMAL);
    ASSERT_EQ(LST_Enqueue(&items, item), LST_NORMAL);
    DCM_ELEMENT sequence = makeElement(DCM_MAKETAG(0x003A, 0x0002), DCM_SQ, nullptr, 0);
    sequence.d.sq = items;
    ASSERT_EQ(DCM_AddElement(&object, &sequence), DCM_NORMAL);

    jshortArray wide = shorts(65536);
    Java_DICOM_Module_WaveformModule_getSamplesShort(env(), nullptr, handle(), wide, 65536, 65537);
    const Bytes got = contents<jshort>(wide);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), stored.begin()));
    jbyteArray narrow = bytes(65536);
    Java_DICOM_Module_WaveformModule_getSamplesByte(env(), nullptr, handle(), narrow, 65537, 65536);
    const Bytes gotBytes = contents<jbyte>(narrow);
    EXPECT_TRUE(std::equal(gotBytes.begin(), gotBytes.end(), stored.begin()));
}

} // namespace
