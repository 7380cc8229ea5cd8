/* Tests of the bridge's natives under the sanitizers, through a JNIEnv whose
 * function table holds only the version 1.1 functions the bridge may call. */
#include <gtest/gtest.h>

#include <jni.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/natives.h"
#include "bridge/private.h"
// Calls the bridge's natives as plain C++ functions, with the addresses of fake objects and arrays
// serving as JNI handles, and reads back what was written to them. A test fills the fixture's
// DICOM object through describe, us, text and add, passes it on as handle(), and compares fields,
// arrays, the condition stack or printed lines. Natives that must give up run inside raises, which
// also takes the exception so that the next call can start. TearDown checks that borrowed strings
// and arrays were returned. The macro stands before fake_jni.h so that the header can report
// through googletest.
#define FAKE_JNI_EXPECT(condition, message) EXPECT_TRUE(condition) << message
#include "fake_jni.h"
#include "condition.h"
#include "dicom_objects.h"
#include "support.h"
#include "viewer_classes.h"

namespace {

using namespace fakejni;
using namespace viewer;

// ---- fixtures -------------------------------------------------------------

// What a native that gave up printed on standard error, and the exception it raised.
struct Raised {
    std::string exception;
    std::string message;
    std::string printed;
    // One EXPECT_EQ on a whole Raised compares exception class, message and printed text together,
    // so a native that raises the right class but prints a different line still fails.
    bool operator==(const Raised &) const = default;
};

// googletest finds this by argument-dependent lookup, which needs it in the namespace of Raised.
// Without it a mismatch would be shown as raw bytes instead of the three texts.
void PrintTo(const Raised &r, std::ostream *os)
{
    *os << r.exception << " \"" << r.message << "\" after printing \"" << r.printed << "\"";
}

constexpr const char *illegalArgument = "java/lang/IllegalArgumentException";
constexpr const char *illegalState = "java/lang/IllegalStateException";
constexpr const char *outOfMemory = "java/lang/OutOfMemoryError";

// A raised condition: its dump line is printed, its text is the message.
Raised fromStack(const char *exception, const std::string &line)
{
    // Drops the code column and the newline. The code is right-aligned to eight characters and
    // followed by a blank, so "   70092 Requested element ...\n" loses 9 characters in front and 1
    // at the end. The line passed in must have that layout, newline included, or the message is
    // cut in the wrong place.
    return {exception, line.substr(9, line.size() - 10), line};
}

class BridgeTest : public ObjectTest {
protected:
    Vm machine;
    // Deques, not vectors: the handles given to the natives are addresses of elements, and
    // push_back on a deque leaves existing elements where they are. A vector would move them as it
    // grew, and handles made earlier in the same test would dangle.
    std::deque<FakeClass> classes;
    std::deque<FakeObject> objects;
    std::deque<FakeArray<jbyte>> byteArrays;
    std::deque<FakeArray<jshort>> shortArrays;
    std::deque<FakeArray<jint>> intArrays;

    void SetUp() override
    {
        install(machine);
        // A switch inherited from the shell that started the tests would change the reported Rows
        // and Columns, so both are cleared before the test body runs.
        unsetenv("KAJ_REDUCED");
        unsetenv("KAJ_EXPANDED");
        ObjectTest::SetUp();
    }

    void TearDown() override
    {
        // The object is closed first, then the loans are counted, so each test also checks that
        // its natives returned what they borrowed, whichever way they left. arrayLengths lives
        // outside the fixture, while array handles are addresses in the fixture's deques that can
        // recur in a later test, so its entries must not carry over.
        ObjectTest::TearDown();
        EXPECT_EQ(machine.lentStrings, 0) << "string bytes not given back";
        EXPECT_EQ(machine.lentArrays, 0) << "array elements not given back";
        arrayLengths.clear();
        unsetenv("KAJ_REDUCED");
        unsetenv("KAJ_EXPANDED");
    }

    JNIEnv *env() { return &machine.env; }
    // Computed from the current object on each call. A test that closes or replaces the object
    // must ask again, unless a stale handle is what it wants.
    jlong handle() { return objectHandle(object); }

    // Runs a native that must give up with one exception and ask nothing more of
    // the VM; the exception is then taken, as the Java caller's catch would.
    template <typename Call> Raised raises(Call call)
    {
        // The count is compared before and after, so the native must throw exactly once, and an
        // exception from an earlier call in the test cannot pass for this one. googletest allows
        // one capture of standard error at a time, so raises must not be called while the test
        // itself is capturing.
        const int before = machine.thrown;
        testing::internal::CaptureStderr();
        call();
        Raised r{machine.thrownClass, machine.thrownMessage, testing::internal::GetCapturedStderr()};
        EXPECT_EQ(machine.thrown, before + 1) << "raised no exception";
        EXPECT_EQ(machine.callsWhilePending, 0) << "JNI calls after raising";
        // Both are reset so that several raises can follow one another in a test. A flag left set
        // would make the next native run as if an exception were already pending.
        machine.pending = false;
        machine.callsWhilePending = 0;
        return r;
    }

    jobject newObject(std::vector<std::pair<std::string, std::string>> fields)
    {
        // Each object gets a class of its own, which lets a test leave out fields and see how a
        // native meets a missing one. The class has to be stored before the object, because the
        // object keeps a pointer to it.
        classes.push_back(FakeClass{std::move(fields)});
        objects.push_back(FakeObject{&classes.back(), {}, {}, {}, {}});
        return reinterpret_cast<jobject>(&objects.back());
    }

    FakeObject &fields(jobject o) { return *objectOf(o); }

    template <typename T, typename Q> jarray newArray(std::deque<FakeArray<T>> &store, Q values)
    {
        // The values are copied into the store first, because the handle is the address of the
        // stored element. addArray is then given that handle with its length, before any native
        // sees the array. T comes from the store, so the element type cannot differ from the deque
        // it lands in.
        store.push_back(FakeArray<T>{std::vector<T>(values.begin(), values.end()), nullptr});
        jarray a = reinterpret_cast<jarray>(&store.back());
        addArray<T>(a, store.back().values.size());
        return a;
    }
    jbyteArray bytes(std::vector<jbyte> v) { return static_cast<jbyteArray>(newArray(byteArrays, v)); }
    jshortArray shorts(std::vector<jshort> v) { return static_cast<jshortArray>(newArray(shortArrays, v)); }
    jintArray ints(std::vector<jint> v) { return static_cast<jintArray>(newArray(intArrays, v)); }
    std::vector<jbyte> &valuesOf(jbyteArray a) { return arrayOf<jbyte>(a)->values; }
    std::vector<jshort> &valuesOf(jshortArray a) { return arrayOf<jshort>(a)->values; }
    std::vector<jint> &valuesOf(jintArray a) { return arrayOf<jint>(a)->values; }

    void add(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value, U32 length)
    {
        // A failed ASSERT returns from this helper and not from the test, which then goes on
        // without the element. The helper returns void because ASSERT macros require it.
        ASSERT_EQ(addElement(&object, tag, vr, value, length), DCM_NORMAL);
    }
    // Passing the address of a parameter works because the add copies the two bytes before this
    // function returns.
    void us(U16 group, U16 element, U16 value) { add(DCM_MAKETAG(group, element), DCM_US, &value, 2); }
    void text(U16 group, U16 element, DCM_VALUEREPRESENTATION vr, const std::string &value)
    {
        // The length is exactly that of the string, with no pad added, so tests that want a
        // trailing blank write it themselves, as in "7 " or "M ".
        add(DCM_MAKETAG(group, element), vr, value.data(), static_cast<U32>(value.size()));
    }

    // A monochrome image description; pixels are added by each test.
    void describe(U16 rows, U16 columns, U16 bits, const char *frames = nullptr)
    {
        // One sample per pixel, unsigned, with every allocated bit stored: 16 bits give a high bit
        // of 15. These elements are added, not replaced, so a test that wants another value for
        // one of them removes it first.
        us(0x0028, 0x0002, 1);
        text(0x0028, 0x0004, DCM_CS, "MONOCHROME2");
        us(0x0028, 0x0010, rows);
        us(0x0028, 0x0011, columns);
        us(0x0028, 0x0100, bits);
        us(0x0028, 0x0101, bits);
        us(0x0028, 0x0102, static_cast<U16>(bits - 1));
        us(0x0028, 0x0103, 0);
        if (frames != nullptr)
            text(0x0028, 0x0008, DCM_IS, frames);
    }
};

// ---- FileInterface ------------------------------------------------------

TEST_F(BridgeTest, GetIntSignExtendsAndGetFloatReadsTheFirstNumber)
{
    us(0x0028, 0x0010, 0x8001);
    text(0x0020, 0x0013, DCM_IS, "7 ");
    text(0x0028, 0x1050, DCM_DS, "1.5\\2.5 ");
    testing::internal::CaptureStderr();
    // The 16-bit value 0x8001 is 32769 unsigned and comes back as -32767. Asking for a number held
    // as text gives 0 and prints nothing, unlike an absent element.
    EXPECT_EQ(Java_DICOM_FileInterface_getInt(env(), nullptr, handle(), 0x0028, 0x0010), 0x8001 - 65536);
    EXPECT_EQ(Java_DICOM_FileInterface_getInt(env(), nullptr, handle(), 0x0020, 0x0013), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FLOAT_EQ(Java_DICOM_FileInterface_getFloat(env(), nullptr, handle(), 0x0028, 0x1050), 1.5f);
    EXPECT_FLOAT_EQ(Java_DICOM_FileInterface_getFloat(env(), nullptr, handle(), 0x0020, 0x0013), 7.0f);
    // The reverse mismatch is not silent: a binary element has no decimal text, so getFloat
    // raises, and the message names the tag together with its dictionary name.
    EXPECT_EQ(raises([&] { Java_DICOM_FileInterface_getFloat(env(), nullptr, handle(), 0x0028, 0x0010); }),
              (Raised{illegalArgument, "Cannot get decimal value for: 0028 0010 IMG Rows",
                      "Cannot get decimal value for: 0028 0010 IMG Rows\n"}));
}

// Callers that rely on the process exits of old ask for them in the environment.
TEST_F(BridgeTest, ExitOnErrorRestoresTheExit)
{
    // A fresh process, which reads the variable at its first exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs this test again from its start, so the variable and
    // the Rows element must both be set before EXPECT_EXIT for the child to have them too.
    setenv("KAJ_EXIT_ON_ERROR", "1", 1);
    us(0x0028, 0x0010, 2);
    EXPECT_EXIT(Java_DICOM_FileInterface_getFloat(env(), nullptr, handle(), 0x0028, 0x0010),
                testing::ExitedWithCode(1), "^Cannot get decimal value for: 0028 0010 IMG Rows\n$");
    // Unset here because TearDown clears just the two size switches, and the environment would
    // carry this one into later tests of the process, whose raises calls expect exceptions.
    unsetenv("KAJ_EXIT_ON_ERROR");
}

TEST_F(BridgeTest, GetIntPrintsTheStackAndGetFloatLeavesIt)
{
    // Both elements are absent and both calls return zero, but getInt reports the condition on
    // standard error, while getFloat leaves it on the stack for its caller. That is why the second
    // half asks the stack and not the captured text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Java_DICOM_FileInterface_getInt(env(), nullptr, handle(), 0x0028, 0x0010), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "   70092 Requested element (28 10) not found in DCM_GetElementValue\n");
    EXPECT_FLOAT_EQ(Java_DICOM_FileInterface_getFloat(env(), nullptr, handle(), 0x0028, 0x1050), 0.0f);
    CONDITION top = 0;
    EXPECT_EQ(COND_TopCondition(&top, nullptr, 0), DCM_ELEMENTNOTFOUND);
}

TEST_F(BridgeTest, GetStringUsesTheLocalBufferBelow128BytesAndTheHeapFrom128)
{
    // Two trailing blanks make the stored lengths 2, 3, 127, 128, 129, 130 and 4002.
    for (size_t length : {0, 1, 125, 126, 127, 128, 4000}) {
        std::string value(length, 'x');
        // Removes the text of the previous round, since each round adds the same tag. In the first
        // round, with length 0, there is nothing to remove, so a failure is accepted there alone,
        // and its condition is popped on the next line.
        ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0020, 0x4000)) == DCM_NORMAL || length == 0, true);
        (void)COND_PopCondition(TRUE);
        text(0x0020, 0x4000, DCM_LT, value + "  ");
        jstring s = Java_DICOM_FileInterface_getString(env(), nullptr, handle(), 0x0020, 0x4000);
        // The two blanks stored behind the value must be gone, whichever buffer was used. The
        // stored lengths 127, 128 and 129 sit on both sides of the switch, where a terminator
        // written one byte too far would show under the sanitizers.
        EXPECT_EQ(reinterpret_cast<FakeString *>(s)->text, value) << length;
    }
    // Absent, and binary: terminated within the buffer all the same.
    jstring absent = Java_DICOM_FileInterface_getString(env(), nullptr, handle(), 0x0010, 0x0010);
    EXPECT_EQ(reinterpret_cast<FakeString *>(absent)->text, "");
    // Both bytes are 0x41, the letter A, so the expected text is the same in either byte order.
    // The value fills its two bytes without a terminator, which the native has to supply.
    us(0x0028, 0x0010, 0x4141);
    jstring binary = Java_DICOM_FileInterface_getString(env(), nullptr, handle(), 0x0028, 0x0010);
    EXPECT_EQ(reinterpret_cast<FakeString *>(binary)->text, "AA");
}

TEST_F(BridgeTest, OpenFileGivesThePathBackOnEveryPath)
{
    FakeString missing{"/nonexistent/file.dcm"};
    testing::internal::CaptureStderr();
    // A path that cannot be opened gives handle 0 and a printed condition. The search uses find,
    // so other lines may stand around the expected one. That the path's bytes were given back is
    // checked by the loan count in TearDown.
    EXPECT_EQ(Java_DICOM_FileInterface_openFile(env(), nullptr, reinterpret_cast<jstring>(&missing)), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("   20092 DCM failed to open file: /nonexistent/file.dcm in DCM_OpenFile\n"), std::string::npos);
    // A null path also gives 0. The stack is examined after both failures, so neither may leave a
    // condition behind.
    EXPECT_EQ(Java_DICOM_FileInterface_openFile(env(), nullptr, nullptr), 0);
    CONDITION top = 0;
    EXPECT_EQ(COND_TopCondition(&top, nullptr, 0), COND_NORMAL) << "openFile leaves the stack empty";
}

TEST_F(BridgeTest, CloseFileOfNoObjectOrAStaleOnePrintsTheCondition)
{
    testing::internal::CaptureStderr();
    Java_DICOM_FileInterface_closeFile(env(), nullptr, 0);
    // The handle is kept before the object is closed, to be used again once it is stale. object is
    // then set to null so that TearDown does not close it a second time.
    jlong stale = handle();
    Java_DICOM_FileInterface_closeFile(env(), nullptr, stale);
    object = nullptr;
    Java_DICOM_FileInterface_closeFile(env(), nullptr, stale);
    EXPECT_EQ(Java_DICOM_FileInterface_getInt(env(), nullptr, stale, 0x0028, 0x0010), 0);
    // Three lines for four calls: the valid close prints nothing, handle 0 counts as a null
    // object, and the closed handle is refused as illegal by both closeFile and getInt.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "   50092 NULL object passed to routine DCM_CloseObject\n"
              "   60092 Illegal object passed to routine DCM_CloseObject\n"
              "   60092 Illegal object passed to routine DCM_GetElementValue\n");
}

// ---- Image --------------------------------------------------------------

TEST_F(BridgeTest, PatientAttributesFollowTheFoundFlags)
{
    jobject target = newObject(patientFields);
    // Every field starts with a marker, so a field left alone can be told from one that was
    // written. With no patient elements in the object, the name and birth date are overwritten
    // while the ID and sex keep their markers.
    fields(target).strings = {{"PatientID", "keep"}, {"Sex", "keep"}, {"BirthDate", "x"}, {"PatientName", "x"}};
    Java_DICOM_InfoObj_Image_setPatientAttributes(env(), nullptr, handle(), target);
    EXPECT_EQ(fields(target).strings["PatientName"], "");
    EXPECT_EQ(fields(target).strings["PatientID"], "keep");
    EXPECT_EQ(fields(target).strings["BirthDate"], "");
    EXPECT_EQ(fields(target).strings["Sex"], "keep");

    text(0x0010, 0x0010, DCM_PN, std::string(70, 'N'));
    text(0x0010, 0x0020, DCM_LO, "ID-1");
    text(0x0010, 0x0030, DCM_DA, "19991231");
    text(0x0010, 0x0040, DCM_CS, "M ");
    Java_DICOM_InfoObj_Image_setPatientAttributes(env(), nullptr, handle(), target);
    // The stored name has 70 characters and 64 arrive, so six are dropped without an exception.
    EXPECT_EQ(fields(target).strings["PatientName"], std::string(64, 'N')) << "cut to its buffer";
    EXPECT_EQ(fields(target).strings["PatientID"], "ID-1");
    EXPECT_EQ(fields(target).strings["BirthDate"], "19991231");
    EXPECT_EQ(fields(target).strings["Sex"], "M");
    EXPECT_LE(machine.maxLocalRefs, 4);
}

TEST_F(BridgeTest, ImageAttributesWithDefaultsAndTheFirstOfSeveralValues)
{
    describe(64, 32, 16, "12");
    text(0x0028, 0x1050, DCM_DS, "40\\400");
    text(0x0028, 0x1053, DCM_DS, "0.5 ");
    jobject target = newObject(pixelModuleFields);
    // The presets of 7 stand for values the Java object already had. Width and intercept are
    // absent from the DICOM object and must stay 7, whereas a native that wrote its defaults
    // regardless would change them.
    fields(target).floats = {{"WindowWidth", 7.0f}, {"RescaleIntercept", 7.0f}};
    Java_DICOM_InfoObj_Image_setImgAttributes(env(), nullptr, handle(), target);
    FakeObject &f = fields(target);
    EXPECT_EQ(f.longs["DCMObject"], handle());
    EXPECT_EQ(f.strings["PhotometricInterpretation"], "MONOCHROME2");
    EXPECT_EQ(f.ints["Rows"], 64);
    EXPECT_EQ(f.ints["Columns"], 32);
    EXPECT_EQ(f.ints["BitsAllocated"], 16);
    EXPECT_EQ(f.ints["HighBit"], 15);
    EXPECT_EQ(f.ints["SamplesPerPixel"], 1);
    EXPECT_EQ(f.ints["FrameCount"], 12);
    EXPECT_FLOAT_EQ(f.floats["WindowCenter"], 40.0f);
    EXPECT_FLOAT_EQ(f.floats["WindowWidth"], 7.0f) << "absent: kept";
    EXPECT_FLOAT_EQ(f.floats["RescaleSlope"], 0.5f);
    EXPECT_FLOAT_EQ(f.floats["RescaleIntercept"], 7.0f) << "absent: kept";

    // getImageParameters reads the same fields back unchanged.
    IMAGE_PARAMETERS p;
    // Taken just before the call, because setImgAttributes ran on the same Vm and the comparison
    // must cover getImageParameters alone.
    int refs = machine.localRefs;
    getImageParameters(env(), target, &p);
    EXPECT_EQ(machine.localRefs, refs) << "getImageParameters drops its class references";
    EXPECT_EQ(p.rows, 64);
    EXPECT_EQ(p.columns, 32);
    EXPECT_EQ(p.bitsStored, 16);
    EXPECT_FLOAT_EQ(p.rescaleSlope, 0.5f);
    EXPECT_FLOAT_EQ(p.windowWidth, 7.0f);
}

TEST_F(BridgeTest, ReportedSizeUnderTheEnvironmentSwitches)
{
    // Reducing halves a multi-frame image, with 513 rows giving 256 by integer division. One
    // frame, or a side of 512, leaves the size as it is. Expanding multiplies by 4, so 127 x 100
    // becomes 508 x 400, while a side of 128 prevents it. With both switches on, each image still
    // follows the rule for its size: 1024 shrinks to 512 and 100 grows to 400.
    struct Case {
        U16 rows, columns;
        const char *frames;
        bool reduced, expanded;
        int wantRows, wantColumns;
    } cases[] = {
        {1024, 1024, "10", true, false, 512, 512},  {1024, 1024, "1", true, false, 1024, 1024},
        {1024, 512, "10", true, false, 1024, 512},  {513, 1024, "2", true, false, 256, 512},
        {64, 64, "1", false, true, 256, 256},       {127, 100, "1", false, true, 508, 400},
        {128, 64, "1", false, true, 128, 64},       {1024, 1024, "10", true, true, 512, 512},
        {100, 100, "3", true, true, 400, 400},      {64, 64, "1", false, false, 64, 64},
    };
    for (const Case &c : cases) {
        // Each case needs a new object, since describe would otherwise add the same tags again.
        // The handle changes with it and is read anew below.
        ASSERT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
        ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
        describe(c.rows, c.columns, 8, c.frames);
        // Set or cleared for each case, because the environment belongs to the process and would
        // still hold the previous case's choice.
        if (c.reduced)
            setenv("KAJ_REDUCED", "", 1);
        else
            unsetenv("KAJ_REDUCED");
        if (c.expanded)
            setenv("KAJ_EXPANDED", "", 1);
        else
            unsetenv("KAJ_EXPANDED");
        jobject target = newObject(pixelModuleFields);
        Java_DICOM_InfoObj_Image_setImgAttributes(env(), nullptr, handle(), target);
        EXPECT_EQ(fields(target).ints["Rows"], c.wantRows) << c.rows << "x" << c.columns;
        EXPECT_EQ(fields(target).ints["Columns"], c.wantColumns) << c.rows << "x" << c.columns;
    }
}

TEST_F(BridgeTest, AFailedParseStillSetsEveryField)
{
    // Columns and the other required elements are missing, so the parse fails. Rows keeps the 8
    // that was read, but the stored center 40 and frame count 5 do not come through: the fields
    // get 0 and 1. The width keeps its preset, as it does for an image that parses.
    us(0x0028, 0x0010, 8);
    text(0x0028, 0x1050, DCM_DS, "40");
    text(0x0028, 0x0008, DCM_IS, "5");
    jobject target = newObject(pixelModuleFields);
    fields(target).floats = {{"WindowWidth", 7.0f}};
    Java_DICOM_InfoObj_Image_setImgAttributes(env(), nullptr, handle(), target);
    FakeObject &f = fields(target);
    EXPECT_EQ(f.longs["DCMObject"], handle());
    EXPECT_EQ(f.ints["Rows"], 8);
    EXPECT_EQ(f.ints["Columns"], 0);
    EXPECT_EQ(f.strings["PhotometricInterpretation"], "");
    EXPECT_FLOAT_EQ(f.floats["WindowCenter"], 0.0f);
    EXPECT_FLOAT_EQ(f.floats["WindowWidth"], 7.0f);
    EXPECT_EQ(f.ints["FrameCount"], 1);
    CONDITION top = 0;
    EXPECT_EQ(COND_TopCondition(&top, nullptr, 0), DCM_ELEMENTNOTFOUND) << "the parse's condition stays";
}

TEST_F(BridgeTest, AMissingFieldStopsTheNativeWithTheExceptionPending)
{
    describe(4, 5, 8);
    text(0x0010, 0x0010, DCM_PN, "Doe");
    // The third patient field is left out of the class. The name still arrives, nothing is written
    // for Sex, and the lookup failure stays pending for the Java caller, with no further JNI call
    // made.
    jobject patient = newObject({patientFields[0], patientFields[1], patientFields[3]});
    Java_DICOM_InfoObj_Image_setPatientAttributes(env(), nullptr, handle(), patient);
    EXPECT_TRUE(machine.pending);
    EXPECT_EQ(machine.callsWhilePending, 0);
    EXPECT_EQ(fields(patient).strings["PatientName"], "Doe");
    // count is used because indexing the map would insert the missing key.
    EXPECT_EQ(fields(patient).strings.count("Sex"), 0u);

    machine.pending = false;
    jobject image = newObject({pixelModuleFields.begin(), pixelModuleFields.begin() + 4});
    Java_DICOM_InfoObj_Image_setImgAttributes(env(), nullptr, handle(), image);
    EXPECT_TRUE(machine.pending);
    EXPECT_EQ(machine.callsWhilePending, 0);
    EXPECT_EQ(fields(image).ints["Rows"], 4);

    // getImageParameters asks nothing more once a field is missing, and gives zero.
    machine.pending = false;
    // Set by hand to 9, which differs from the 4 the native wrote, so the next check proves that
    // getImageParameters read the object's field.
    fields(image).ints["Rows"] = 9;
    IMAGE_PARAMETERS p;
    getImageParameters(env(), image, &p);
    EXPECT_EQ(p.rows, 9);
    EXPECT_EQ(p.columns, 0);
    EXPECT_FLOAT_EQ(p.rescaleIntercept, 0.0f);
    EXPECT_EQ(machine.callsWhilePending, 0);
}

TEST_F(BridgeTest, TextsLongerThanTheirBuffersStayWithinThem)
{
    describe(8, 8, 8);
    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0028, 0x0004)), DCM_NORMAL);
    text(0x0028, 0x0004, DCM_CS, std::string(40, 'P'));
    jobject target = newObject(pixelModuleFields);
    Java_DICOM_InfoObj_Image_setImgAttributes(env(), nullptr, handle(), target);
    EXPECT_EQ(fields(target).strings["PhotometricInterpretation"], std::string(16, 'P'));

    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0028, 0x0004)), DCM_NORMAL);
    text(0x0028, 0x0004, DCM_CS, "MONOCHROME2");
    // Twenty characters in all, yet the first number is still read as -600. The frame count below
    // has 16 digits and falls back to 1 instead of being cut to a shorter, wrong number.
    text(0x0028, 0x1050, DCM_DS, "-600.000000\\40.00000");
    text(0x0028, 0x0008, DCM_IS, "1234567890123456");
    Java_DICOM_InfoObj_Image_setImgAttributes(env(), nullptr, handle(), target);
    EXPECT_FLOAT_EQ(fields(target).floats["WindowCenter"], -600.0f);
    EXPECT_EQ(fields(target).ints["FrameCount"], 1) << "a too long count reads as absent";
}

// ---- pixels -------------------------------------------------------------

TEST_F(BridgeTest, FramesAtTheirOffsetsForEightAndSixteenBits)
{
    describe(2, 3, 16, "3");
    std::vector<U16> values(18);
    // Each value carries its frame in the high byte and its place in the low one, with the sign
    // bit set: value 12, the first of frame 3, is 0x8200. A wrong offset or a lost sign bit
    // therefore shows.
    for (size_t i = 0; i < values.size(); i++)
        values[i] = static_cast<U16>(0x8000 | (i / 6) << 8 | i % 6);
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, values.data(), 36);

    jshortArray frame = shorts(std::vector<jshort>(6));
    Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env(), nullptr, handle(), frame, 2, 3, 1, 3);
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(static_cast<U16>(valuesOf(frame)[i]), values[12 + i]);
    jbyteArray bytes8 = bytes(std::vector<jbyte>(12));
    // The byte native counts bytes: 3 x 4 x 1 makes a frame of 12, so frame 2 starts at byte 12,
    // which is where the second 16-bit frame begins.
    Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(env(), nullptr, handle(), bytes8, 3, 4, 1, 2);
    EXPECT_EQ(memcmp(valuesOf(bytes8).data(), reinterpret_cast<unsigned char *>(values.data()) + 12, 12), 0);
    jshortArray whole = shorts(std::vector<jshort>(18));
    Java_DICOM_Module_ImagePixelModule_getPixelsShort(env(), nullptr, handle(), whole, 3, 6, 1);
    EXPECT_EQ(static_cast<U16>(valuesOf(whole)[17]), values[17]);
    // The size asked for is 24 values but 18 are stored. The whole-value native accepts this and
    // leaves the last six at -1, while the frame natives below refuse to go past the end.
    jshortArray larger = shorts(std::vector<jshort>(24, -1));
    Java_DICOM_Module_ImagePixelModule_getPixelsShort(env(), nullptr, handle(), larger, 4, 6, 1);
    EXPECT_EQ(valuesOf(larger)[18], -1) << "a shorter value fills the start";

    // The frame is 2 x 3 samples of two bytes, 12 bytes at offset 12, which is value 6. The buffer
    // belongs to the caller, who frees it.
    void *buffer = getPixels(env(), &object, 1, 16, 2);
    EXPECT_EQ(memcmp(buffer, values.data() + 6, 12), 0);
    free(buffer);

    jshortArray out = shorts(std::vector<jshort>(6));
    // Frame 4 of 12 bytes starts at 36, exactly the element's length. The offset alone is still
    // allowed, so the refusal comes from offset plus length. Frame 5 starts at 48 and is refused
    // for the offset itself.
    const Raised pastTheEnd = fromStack(illegalState, "  2c0092 DCM Combination of offset, length (36 12) is longer "
                                                      "than element length (36) in DCM_GetElementValueLength\n");
    EXPECT_EQ(raises([&] {
                  Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env(), nullptr, handle(), out, 2, 3, 1, 4);
              }),
              pastTheEnd);
    EXPECT_EQ(raises([&] {
                  Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env(), nullptr, handle(), out, 2, 3, 1, 5);
              }),
              fromStack(illegalState, "  2b0092 DCM Offset value (48) larger than attribute length (36) in "
                                      "DCM_GetElementValueLength\n"));
    // Frame 0 lies one frame before the start, and its negative offset is refused like one past
    // the end. Just the code at the start of the line is compared, not the offset printed.
    EXPECT_EQ(raises([&] {
                  Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env(), nullptr, handle(), out, 2, 3, 1, 0);
              }).printed.rfind("  2b0092 ", 0),
              0u);
    EXPECT_EQ(raises([&] { EXPECT_EQ(getPixels(env(), &object, 1, 16, 4), nullptr); }), pastTheEnd);
    EXPECT_EQ(valuesOf(out), std::vector<jshort>(6)) << "a frame that was not read leaves the array";
}

TEST_F(BridgeTest, ArrayLengthsAreCheckedExactly)
{
    describe(2, 3, 8);
    std::vector<unsigned char> values(6, 1);
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OB, values.data(), 6);
    jbyteArray seven = bytes(std::vector<jbyte>(7));
    jshortArray five = shorts(std::vector<jshort>(5));
    // The message and the printed line carry the same text, the latter with a newline. The frame
    // byte native writes samplesPerPixel where the other three write samples/pixel, so the lines
    // are spelled out in full.
    auto refused = [](const std::string &line) { return Raised{illegalArgument, line, line + "\n"}; };
    EXPECT_EQ(raises([&] {
                  Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(env(), nullptr, handle(), seven, 2, 3, 1, 1);
              }),
              refused("Len = 7, rows = 2, cols = 3, samplesPerPixel = 1"));
    EXPECT_EQ(raises([&] {
                  Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env(), nullptr, handle(), five, 2, 3, 1, 1);
              }),
              refused("Len = 5, rows = 2, cols = 3, samples/pixel = 1"));
    EXPECT_EQ(raises([&] { Java_DICOM_Module_ImagePixelModule_getPixelsByte(env(), nullptr, handle(), seven, 2, 3, 1); }),
              refused("Len = 7, rows = 2, cols = 3, samples/pixel = 1"));
    EXPECT_EQ(raises([&] { Java_DICOM_Module_ImagePixelModule_getPixelsShort(env(), nullptr, handle(), five, 1, 1, 3); }),
              refused("Len = 5, rows = 1, cols = 1, samples/pixel = 3"));
    // Sizes whose product overflows wrap as 32-bit arithmetic does, and are refused.
    EXPECT_EQ(raises([&] {
                  // 65536 x 65536 is 2^32 and wraps to 0, which does not equal the array's 7, so
                  // the call is refused before any pixel is read.
                  Java_DICOM_Module_ImagePixelModule_getPixelsByte(env(), nullptr, handle(), seven, 65536, 65536, 1);
              }),
              refused("Len = 7, rows = 65536, cols = 65536, samples/pixel = 1"));
    EXPECT_EQ(valuesOf(seven), std::vector<jbyte>(7)) << "a refused array is untouched";
}

TEST_F(BridgeTest, MissingPixelDataOrNoObject)
{
    describe(2, 3, 8);
    jbyteArray untouched = bytes({9, 9, 9, 9, 9, 9});
    // The whole-value natives do not raise: with no pixel data, or with handle 0, they leave the
    // nines in place and put a condition on the stack. The null array of size 0 is accepted too,
    // and the newest condition is still the one about the null object.
    Java_DICOM_Module_ImagePixelModule_getPixelsByte(env(), nullptr, handle(), untouched, 2, 3, 1);
    Java_DICOM_Module_ImagePixelModule_getPixelsByte(env(), nullptr, 0, untouched, 2, 3, 1);
    EXPECT_EQ(valuesOf(untouched), std::vector<jbyte>(6, 9));
    Java_DICOM_Module_ImagePixelModule_getPixelsByte(env(), nullptr, handle(), nullptr, 0, 0, 0);
    CONDITION top = 0;
    EXPECT_EQ(COND_TopCondition(&top, nullptr, 0), DCM_NULLOBJECT) << "conditions stay on the stack";
    (void)COND_PopCondition(TRUE);
    // The frame natives do raise in the same two situations. The stack is cleared just before, so
    // that the dump holds the single line fromStack expects.
    EXPECT_EQ(raises([&] {
                  Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(env(), nullptr, handle(), untouched, 2, 3, 1, 1);
              }),
              fromStack(illegalState, "   70092 Requested element (7fe0 10) not found in DCM_GetElementValueOffset\n"));
    EXPECT_EQ(raises([&] {
                  Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(env(), nullptr, 0, untouched, 2, 3, 1, 1);
              }),
              fromStack(illegalState, "   50092 NULL object passed to routine DCM_GetElementValue\n"));
    EXPECT_EQ(valuesOf(untouched), std::vector<jbyte>(6, 9));
}

TEST_F(BridgeTest, GetPixelsSizesTheFrameFromTheObject)
{
    describe(256, 256, 8);
    std::vector<unsigned char> rgb(256 * 256 * 3 * 2);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<unsigned char>(i * 7);
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OB, rgb.data(), static_cast<U32>(rgb.size()));
    // The object describes one sample per pixel, but the argument 3 decides: 256 x 256 x 3 is
    // 196608 bytes, so frame 2 starts at byte 196608. Rows and columns are what getPixels takes
    // from the object.
    unsigned char *frame = static_cast<unsigned char *>(getPixels(env(), &object, 3, 8, 2));
    EXPECT_EQ(memcmp(frame, rgb.data() + 256 * 256 * 3, 256 * 256 * 3), 0);
    free(frame);
    frame = static_cast<unsigned char *>(getPixels(env(), &object, 3, 12, 1)); // 12 bits still count one byte
    EXPECT_EQ(memcmp(frame, rgb.data(), 256 * 256 * 3), 0);
    free(frame);
    // 256 x 256 x -1 is -65536. As an allocation size that becomes a huge unsigned number, so
    // malloc fails and the error prints the signed value.
    EXPECT_EQ(raises([&] { EXPECT_EQ(getPixels(env(), &object, -1, 8, 1), nullptr); }),
              (Raised{outOfMemory, "Unable to malloc -65536 bytes in getPixels",
                      "Unable to malloc -65536 bytes in getPixels\n"}));

    // Without Columns the size cannot be worked out. The printed text has the native's own line
    // followed by the condition dump, while the exception message holds the first line alone.
    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0028, 0x0011)), DCM_NORMAL);
    EXPECT_EQ(raises([&] { EXPECT_EQ(getPixels(env(), &object, 3, 8, 1), nullptr); }),
              (Raised{illegalState, "Could not get rows/cols in getPixels",
                      "Could not get rows/cols in getPixels\n"
                      "   70092 Requested element (28 11) not found in DCM_GetElementValue\n"}));
}

TEST_F(BridgeTest, RemapStaysWithinBothArrays)
{
    jintArray grey = ints(std::vector<jint>(4));
    // The byte is taken as unsigned and repeated in red, green and blue: -128 is 0x80 and gives
    // 0x808080, and -1 gives 0xFFFFFF.
    Java_DICOM_Module_ImagePixelModule_remapPixelsByte(env(), nullptr, 0, bytes({-128, -1, 0, 1}), 2, 2, 0, grey);
    EXPECT_EQ(valuesOf(grey), (std::vector<jint>{0x808080, 0xFFFFFF, 0, 0x010101}));
    jintArray longer = ints(std::vector<jint>(5, -1));
    // The smallest of source length, rows x columns and target length decides: here 2, 4 and 5, so
    // two pixels are mapped and three keep their -1. Further down, four source pixels meet a
    // target of two.
    Java_DICOM_Module_ImagePixelModule_remapPixelsByte(env(), nullptr, 0, bytes({2, 3}), 2, 2, 0, longer);
    EXPECT_EQ(valuesOf(longer), (std::vector<jint>{0x020202, 0x030303, -1, -1, -1}));
    jintArray shorter = ints(std::vector<jint>(2, -1));
    Java_DICOM_Module_ImagePixelModule_remapPixelsByte(env(), nullptr, 0, bytes({4, 5, 6, 7}), 65536, 65536, 0, shorter);
    EXPECT_EQ(valuesOf(shorter), (std::vector<jint>{-1, -1})) << "rows x columns wrapping to 0 maps nothing";
    Java_DICOM_Module_ImagePixelModule_remapPixelsByte(env(), nullptr, 0, bytes({4, 5, 6, 7}), 2, 2, 0, shorter);
    EXPECT_EQ(valuesOf(shorter), (std::vector<jint>{0x040404, 0x050505}));
    Java_DICOM_Module_ImagePixelModule_remapPixelsByte(env(), nullptr, 0, nullptr, 2, 2, 0, shorter);
}

// ---- sizes whose products wrap ----------------------------------------------

// Bytes that differ from one 64 KiB frame to the next: value i is i mod 251.
Bytes pattern(size_t n)
{
    Bytes b(n);
    // 251 does not divide 65536, so the sequence is shifted at every 64 KiB: byte 0 is 0 and byte
    // 65536 is 25. A frame read from the wrong start cannot match.
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i % 251);
    return b;
}

template <typename T> Bytes bytesOf(const std::vector<T> &values)
{
    const auto *p = reinterpret_cast<const unsigned char *>(values.data());
    return Bytes(p, p + values.size() * sizeof(T));
}

bool startsAt(const Bytes &got, const Bytes &stored, size_t start)
{
    // The length is tested first, so std::equal never reads past stored. A range that would run
    // over the end counts as a mismatch.
    return start + got.size() <= stored.size() && std::equal(got.begin(), got.end(), stored.begin() + start);
}

// rows x columns x samples is 65537 x 65536 x 1 = 2^32 + 65536, which wraps to
// 65536: an array of 65536 values is accepted, and frame k is the k-th run of
// 65536 values. Frame -65535 puts the frame offset at -2^32 x (bytes per
// value), which wraps to 0, the first frame. The fake VM lends each array as
// an exact-size copy, so the sanitizers see any access past its end.
TEST_F(BridgeTest, PixelFramesOfAWrappingSizeStayInTheirArrays)
{
    // 262144 bytes hold four frames of 65536 bytes but just two of 65536 shorts. Byte frame 4
    // starts at 196608 and ends exactly at the end of the value, while short frame 4 would start
    // at 393216.
    const Bytes stored = pattern(4 * 65536);
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OB, stored.data(), static_cast<U32>(stored.size()));
    const jint rows = 65537, columns = 65536;
    struct {
        jint frame; // 0: the whole-value native
        size_t byteStart, shortStart;
    } cases[] = {{0, 0, 0}, {2, 65536, 2 * 65536}, {4, 3 * 65536, 0}, {-65535, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        // New zeroed arrays for each case, so that values copied by an earlier case cannot satisfy
        // the comparison.
        jbyteArray narrow = bytes(std::vector<jbyte>(65536));
        jshortArray wide = shorts(std::vector<jshort>(65536));
        if (c.frame == 0) {
            Java_DICOM_Module_ImagePixelModule_getPixelsByte(env(), nullptr, handle(), narrow, rows, columns, 1);
            Java_DICOM_Module_ImagePixelModule_getPixelsShort(env(), nullptr, handle(), wide, rows, columns, 1);
        } else {
            Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(env(), nullptr, handle(), narrow, rows, columns, 1,
                                                                 c.frame);
            if (c.frame != 4) // the fourth 128 KiB frame lies beyond the value
                Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(env(), nullptr, handle(), wide, rows, columns,
                                                                      1, c.frame);
        }
        EXPECT_TRUE(startsAt(bytesOf(valuesOf(narrow)), stored, c.byteStart));
        if (c.frame != 4)
            EXPECT_TRUE(startsAt(bytesOf(valuesOf(wide)), stored, c.shortStart));
        // Popping also empties the stack, so each case is judged on its own conditions.
        EXPECT_EQ(COND_PopCondition(TRUE), COND_NORMAL) << "nothing was refused";
    }
}

// The stored frame of 65535 x 65535 samples at -1 sample per pixel is
// 65535^2 x -1 = 131071 bytes in 32 bits: the frame buffer holds exactly that,
// and the display mapping reads it through a view of the same size.
TEST_F(BridgeTest, AFrameBufferOfAWrappingSizeIsExactlyThatSize)
{
    us(0x0028, 0x0010, 65535);
    us(0x0028, 0x0011, 65535);
    // 262144 bytes are enough for two frames of 131071, which end at 262142. Frame 2 therefore
    // starts at byte 131071 and can be read whole.
    const Bytes stored = pattern(2 * 131072);
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OB, stored.data(), static_cast<U32>(stored.size()));

    auto *frame = static_cast<unsigned char *>(getPixels(env(), &object, -1, 8, 2));
    ASSERT_NE(frame, nullptr);
    // Compares the buffer to its last byte, so one that was allocated too small would be caught by
    // the sanitizers here.
    EXPECT_TRUE(std::equal(frame, frame + 131071, stored.begin() + 131071));
    free(frame);

    jobject image = newObject(pixelModuleFields);
    // The fields are filled by hand, since the mapping takes its image parameters from the Java
    // object. They repeat the wrapping size used above, with -1 samples per pixel.
    fields(image).strings["PhotometricInterpretation"] = "RGB";
    fields(image).ints = {{"SamplesPerPixel", -1}, {"Rows", 65535}, {"Columns", 65535}, {"BitsAllocated", 8}};
    jintArray pixels = ints(std::vector<jint>(16));
    Java_DICOM_Module_ImagePixelModule_getPixelFrameAsColor(env(), image, handle(), pixels, 0, 0, 1);
    // Three stored bytes make one pixel, red in the highest place: pixel 1 uses bytes 3, 4 and 5
    // and is 0x030405. The 16 pixels together read 48 bytes.
    for (size_t p = 0; p < valuesOf(pixels).size(); p++)
        EXPECT_EQ(valuesOf(pixels)[p], stored[3 * p] << 16 | stored[3 * p + 1] << 8 | stored[3 * p + 2]) << p;
}

// channels x samples per channel is 65536 x 65537, which wraps to 65536: an
// array of 65536 samples takes the first 65536 stored samples and no more.
TEST_F(BridgeTest, WaveformSamplesOfAWrappingCountStayInTheirArray)
{
    const Bytes stored = pattern(4 * 65536);
    LST_HEAD *items = LST_Create();
    // The samples sit in an item of a sequence, so the item is built and queued before the
    // sequence is added. The object then owns the list, and closing it in TearDown releases it.
    auto *item = static_cast<DCM_SEQUENCE_ITEM *>(std::calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
    ASSERT_EQ(DCM_CreateObject(&item->object, 0), DCM_NORMAL);
    ASSERT_EQ(addElement(&item->object, DCM_MAKETAG(0x003A, 0x1000), DCM_OW, stored.data(),
                         static_cast<U32>(stored.size())),
              DCM_NORMAL);
    ASSERT_EQ(LST_Enqueue(&items, item), LST_NORMAL);
    DCM_ELEMENT sequence = makeElement(DCM_MAKETAG(0x003A, 0x0002), DCM_SQ, nullptr, 0);
    sequence.d.sq = items;
    ASSERT_EQ(DCM_AddElement(&object, &sequence), DCM_NORMAL);

    jshortArray wide = shorts(std::vector<jshort>(65536));
    Java_DICOM_Module_WaveformModule_getSamplesShort(env(), nullptr, handle(), wide, 65536, 65537);
    EXPECT_TRUE(startsAt(bytesOf(valuesOf(wide)), stored, 0));
    jbyteArray narrow = bytes(std::vector<jbyte>(65536));
    // The two factors are swapped against the call above, so the wrap is met with the large value
    // on either side. The bytes fill 65536 of the 262144 stored, the shorts 131072.
    Java_DICOM_Module_WaveformModule_getSamplesByte(env(), nullptr, handle(), narrow, 65537, 65536);
    EXPECT_TRUE(startsAt(bytesOf(valuesOf(narrow)), stored, 0));
}

// ---- timer --------------------------------------------------------------

TEST_F(BridgeTest, TimerStampsLiveFromTimeStructToRelease)
{
    // The stamp is a handle that must be released once, after its last use.
    jlong stamp = Java_DICOM_Misc_Timer_timeStruct(env(), nullptr);
    ASSERT_NE(stamp, 0);
    double delta = Java_DICOM_Misc_Timer_computeDelta(env(), nullptr, stamp);
    EXPECT_GE(delta, 0.0);
    EXPECT_LT(delta, 1.0);
    Java_DICOM_Misc_Timer_releaseTimeStruct(env(), nullptr, stamp);
    // Handle 0 stands for no stamp: the delta is exactly 0 and releasing it does nothing.
    EXPECT_EQ(Java_DICOM_Misc_Timer_computeDelta(env(), nullptr, 0), 0.0);
    Java_DICOM_Misc_Timer_releaseTimeStruct(env(), nullptr, 0);
}

} // namespace
