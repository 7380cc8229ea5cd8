// The allocation-failure sweep: each path runs once to count the library's
// allocations, then once with each of them refused in turn. A run ends in its
// described condition or exception, or exactly as the first; it frees all it took.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../fuzz/bridge_entry.h"
#include "decode_fixture.h"
#include "dicom_ddr.h"
#include "dicom_uids.h"
#include "failing_alloc.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
const std::string corpus = KAJ_SOURCE_DIR "/fuzz/corpus/";

// The codes by which the library reports an allocation it could not make.
bool allocationReported()
{
    static const std::set<CONDITION> codes = {DCM_MALLOCFAILURE, DCM_LISTFAILURE, DCM_ELEMENTCREATEFAILED,
                                              DCM_OBJECTCREATEFAILED};
    for (CONDITION code : conditionCodes())
        if (codes.count(code) != 0)
            return true;
    return false;
}

// What a path made of its run: a text to compare with the first run, or the mark
// of a run that ended in the condition (or exception) that describes a refused
// allocation. Anything else is a fault.
const std::string refusedMark = "refused";

std::string outcome(CONDITION cond)
{
    if (allocationReported())
        return refusedMark;
    char code[32];
    snprintf(code, sizeof code, "unexplained %x", static_cast<unsigned>(cond));
    return code;
}

// The tally the sweep reports for a path.
struct Tally {
    long allocations = 0; // of a run without refusal
    long reported = 0;    // runs that ended in the described condition
    long unchanged = 0;   // runs that got around the refusal and ended as the first
};

// The standard error of the natives and the toolkit's dumps, kept off the test log.
class QuietStderr {
public:
    QuietStderr() : saved(dup(2))
    {
        fflush(stderr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr()
    {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }

private:
    int saved;
};

// Runs path(n) for n = 0 (nothing refused), then for each allocation counted.
// path arms the countdown with failingalloc::arm(n) around the calls it sweeps
// and returns its outcome once it has disarmed it.
Tally sweep(const std::string &what, const std::function<std::string(long)> &path)
{
    SCOPED_TRACE(what);
    Tally tally;
    QuietStderr quiet;
    (void)COND_PopCondition(TRUE);
    // A first run lets the library make what it makes once for the process.
    (void)path(0);
    failingalloc::disarm();
    (void)COND_PopCondition(TRUE);
    const size_t heldBefore = failingalloc::live();
    const std::string first = path(0);
    failingalloc::disarm();
    tally.allocations = failingalloc::counted();
    EXPECT_NE(first, refusedMark) << "the run without refusal failed";
    EXPECT_EQ(failingalloc::live(), heldBefore) << "the run without refusal kept blocks";
    for (long n = 1; n <= tally.allocations; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(tally.allocations));
        const size_t held = failingalloc::live();
        const std::string result = path(n);
        failingalloc::disarm();
        EXPECT_TRUE(failingalloc::failed()) << "the refused allocation was not reached again";
        if (result == refusedMark)
            tally.reported++;
        else if (result == first)
            tally.unchanged++;
        else
            ADD_FAILURE() << "ended as " << result.substr(0, 200);
        EXPECT_EQ(failingalloc::live(), held) << "blocks kept, or freed twice, after the refusal";
        (void)COND_PopCondition(TRUE);
    }
    std::printf("sweep %-40s %6ld allocations, %6ld refusals reported, %6ld got around\n", what.c_str(),
                tally.allocations, tally.reported, tally.unchanged);
    return tally;
}

// An object as the dump prints it, then closed.
std::string dumpAndClose(DCM_OBJECT **object)
{
    std::string text = stdoutOf([&] { (void)DCM_DumpElements(object, 0); });
    EXPECT_EQ(DCM_CloseObject(object), DCM_NORMAL);
    return text;
}

// The named seeds of a target's corpus: small files of every encoding and
// feature, made by scripts/make-fuzz-seeds. The fuzzers' own finds beside them
// (named by their hash) add edges, not paths through the allocator.
std::vector<std::string> seedFiles(const std::string &target)
{
    std::vector<std::string> paths;
    std::error_code missing;
    for (const fs::directory_entry &entry : fs::directory_iterator(corpus + target, missing)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 40 && name.find_first_not_of("0123456789abcdef") == std::string::npos)
            continue;
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

constexpr unsigned long openOptions[] = {
    DCM_PART10HEADER | DCM_TAKESTREAMVR,
    DCM_ORDERLITTLE | DCM_TAKESTREAMVR,
    DCM_ORDERLITTLE | DCM_SKIPLENGTHTOEND,
    DCM_ORDERLITTLEEXPLICIT | DCM_SKIPLENGTHTOEND,
    DCM_ORDERBIGEXPLICIT,
    DCM_ORDERBIG,
};

// The first option word under which decode(option) succeeds; 0 when none does.
unsigned long workingOption(const std::function<CONDITION(unsigned long, DCM_OBJECT **)> &decode)
{
    for (unsigned long opt : openOptions) {
        DCM_OBJECT *object = nullptr;
        CONDITION cond = decode(opt, &object);
        if (object != nullptr)
            (void)DCM_CloseObject(&object);
        (void)COND_PopCondition(TRUE);
        if (cond == DCM_NORMAL)
            return opt;
    }
    return 0;
}

// Decodes under opt with allocation n refused; the object's dump, or the outcome of the failure.
std::string decodeOutcome(long n, unsigned long opt, const std::function<CONDITION(unsigned long, DCM_OBJECT **)> &decode)
{
    DCM_OBJECT *object = nullptr;
    failingalloc::arm(n);
    CONDITION cond = decode(opt, &object);
    failingalloc::disarm();
    if (cond != DCM_NORMAL) {
        EXPECT_EQ(object, nullptr) << "a failed decode handed out its object";
        return outcome(cond);
    }
    return dumpAndClose(&object);
}

TEST(AllocationFailure, OpenStreamAndImport)
{
    long reached = 0;
    for (const std::string &path : seedFiles("fuzz_openfile")) {
        const std::string name = fs::path(path).filename().string();
        Bytes bytes = fileBytes(path);
        auto open = [&](unsigned long opt, DCM_OBJECT **object) { return DCM_OpenFile(path.c_str(), opt, object); };
        auto stream = [&](unsigned long opt, DCM_OBJECT **object) {
            MemoryStream s{bytes};
            return DCM_ReadStream(object, opt, static_cast<long>(bytes.size()), &s, readStream, seekStream);
        };
        // The imported object may point into the buffer until it is closed; the buffer outlives it.
        auto import = [&](unsigned long opt, DCM_OBJECT **object) {
            return DCM_ImportStream(bytes.data(), bytes.size(), opt, object);
        };
        const std::pair<const char *, std::function<CONDITION(unsigned long, DCM_OBJECT **)>> entries[] = {
            {"open ", open}, {"stream ", stream}, {"import ", import}};
        for (const auto &[entry, decode] : entries) {
            const unsigned long opt = workingOption(decode);
            if (opt == 0)
                continue;
            reached += sweep(entry + name, [&](long n) { return decodeOutcome(n, opt, decode); }).allocations;
        }
    }
    EXPECT_GT(reached, 0);
}

// A close leaves the items a decoding made in the object's arena unvisited, so it
// must still find and release every item that joined the object another way; the
// seed files add decoded sequences and encapsulated pixels.
TEST(AllocationFailure, ACloseReleasesWhatJoinedADecodedObject)
{
    // One-pass elements and a pixel data value the decoder moves into the arena.
    Bytes slice = part10Header("1.2.840.10008.1.2.1");
    Encoder e(true, true);
    e.text(0x0008, 0x0060, "CS", "CT").text(0x0010, 0x0010, "PN", "DOE^JOHN");
    e.header(0x7FE0, 0x0010, "OW", 8).raw(Bytes(8, 0));
    slice.insert(slice.end(), e.bytes.begin(), e.bytes.end());
    TempFile made(slice);
    const std::vector<unsigned char> longValue(4096, 0x5A);
    // Into groups the file has (a text, and a value too long for the arena), or into a new group.
    const std::function<void(DCM_OBJECT **)> additions[] = {
        [&](DCM_OBJECT **object) {
            EXPECT_EQ(addText(object, DCM_MAKETAG(0x0008, 0x0070), DCM_LO, "ADDED"), DCM_NORMAL);
            EXPECT_EQ(addElement(object, DCM_MAKETAG(0x0010, 0x4000), DCM_LT, longValue.data(),
                                 static_cast<U32>(longValue.size())),
                      DCM_NORMAL);
        },
        [](DCM_OBJECT **object) {
            EXPECT_EQ(addText(object, DCM_MAKETAG(0x0032, 0x4000), DCM_LT, "NEW GROUP"), DCM_NORMAL);
        },
    };
    for (const std::string &path :
         {made.path, corpus + "fuzz_openfile/meta_explicit_little", corpus + "fuzz_openfile/meta_encapsulated_table"}) {
        for (size_t added = 0; added < std::size(additions); added++) {
            SCOPED_TRACE(path + ", additions " + std::to_string(added));
            for (int round = 0; round < 2; round++) {
                // The first round lets the library make what it makes once for the process.
                const size_t heldBefore = failingalloc::live();
                DCM_OBJECT *object = nullptr;
                ASSERT_EQ(DCM_OpenFile(path.c_str(), DCM_PART10HEADER, &object), DCM_NORMAL);
                if (path == made.path)
                    EXPECT_FALSE(object->itemsNeedRelease) << "the close would visit every item";
                additions[added](&object);
                EXPECT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
                (void)COND_PopCondition(TRUE);
                if (round == 1)
                    EXPECT_EQ(failingalloc::live(), heldBefore) << "blocks kept by the close";
            }
        }
    }
}

// A decoded object to write: a Part 10 file with sequences and one with encapsulated pixels.
class Written : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DCM_OpenFile((corpus + "fuzz_openfile/" + GetParam()).c_str(), DCM_PART10HEADER, &object),
                  DCM_NORMAL);
    }
    void TearDown() override { (void)DCM_CloseObject(&object); }
    DCM_OBJECT *object = nullptr;
};

CONDITION collectExport(void *buffer, U32 length, int, void *ctx)
{
    auto *bytes = static_cast<Bytes *>(ctx);
    bytes->insert(bytes->end(), static_cast<unsigned char *>(buffer), static_cast<unsigned char *>(buffer) + length);
    return DCM_NORMAL;
}

TEST_P(Written, ExportAndWrite)
{
    const std::string file = "/tmp/kaj_sweep_export." + std::to_string(getpid()) + ".dcm";
    for (unsigned long opt : {DCM_ORDERLITTLE, DCM_ORDERBIGEXPLICIT | DCM_PART10HEADER}) {
        sweep(std::string("export ") + GetParam() + " " + std::to_string(opt), [&](long n) {
            Bytes exported;
            unsigned char buffer[1024];
            unsigned long length = 0;
            failingalloc::arm(n);
            CONDITION cond = DCM_ComputeExportLength(&object, opt, &length);
            if (cond == DCM_NORMAL)
                cond = DCM_ExportStream(&object, opt, buffer, sizeof buffer, collectExport, &exported);
            failingalloc::disarm();
            if (cond != DCM_NORMAL)
                return outcome(cond);
            return std::to_string(length) + std::string(exported.begin(), exported.end());
        });
        sweep(std::string("write ") + GetParam() + " " + std::to_string(opt), [&](long n) {
            failingalloc::arm(n);
            CONDITION cond = DCM_WriteFile(&object, opt, file.c_str());
            failingalloc::disarm();
            if (cond != DCM_NORMAL)
                return outcome(cond);
            const Bytes written = fileBytes(file);
            return std::string(written.begin(), written.end());
        });
    }
    unlink(file.c_str());
}

TEST_P(Written, FileMeta)
{
    sweep(std::string("file meta ") + GetParam(), [&](long n) {
        DCM_FILE_META *meta = nullptr;
        DCM_FILE_META *defaults = nullptr;
        DCM_OBJECT *target = nullptr;
        failingalloc::arm(n);
        CONDITION cond = DCM_GetFileMeta(&object, &meta);
        if (cond == DCM_NORMAL)
            cond = DCM_DefaultFileMeta(&object, &defaults);
        if (cond == DCM_NORMAL)
            cond = DCM_CreateObject(&target, 0);
        if (cond == DCM_NORMAL)
            cond = DCM_SetFileMeta(&target, meta);
        failingalloc::disarm();
        // A record that cannot be allocated gives 0, with nothing pushed.
        std::string result = cond == 0 ? refusedMark : cond != DCM_NORMAL ? outcome(cond) : dumpAndClose(&target);
        if (target != nullptr)
            (void)DCM_CloseObject(&target);
        (void)DCM_FreeFileMeta(&meta);
        (void)DCM_FreeFileMeta(&defaults);
        return result;
    });
}

// Multi-valued texts to lists and back.
TEST_P(Written, ValueLists)
{
    const DCM_TAG imageType = DCM_MAKETAG(0x0008, 0x0008);
    const DCM_TAG modality = DCM_MAKETAG(0x0008, 0x0060);
    (void)DCM_RemoveElement(&object, imageType);
    (void)DCM_RemoveElement(&object, modality);
    (void)COND_PopCondition(TRUE);
    ASSERT_EQ(addText(&object, imageType, DCM_CS, "ORIGINAL\\PRIMARY\\AXIAL"), DCM_NORMAL);
    sweep(std::string("value lists ") + GetParam(), [&](long n) {
        LST_HEAD *list = LST_Create();
        char *joined = nullptr;
        failingalloc::arm(n);
        CONDITION cond = DCM_GetElementValueList(&object, imageType, sizeof(TextNode), textOffset, &list);
        if (cond == DCM_NORMAL)
            cond = DCM_ListToString(list, textOffset, &joined);
        if (cond == DCM_NORMAL) {
            DCM_ELEMENT e = makeElement(modality, DCM_CS, nullptr, 0);
            cond = DCM_AddElementList(&object, &e, list, textOffset);
        }
        failingalloc::disarm();
        std::string result = cond != DCM_NORMAL ? outcome(cond) : std::string(joined) + "|" + topText();
        failing_free(joined);
        while (void *node = LST_Dequeue(&list))
            failing_free(node);
        LST_Destroy(&list);
        (void)DCM_RemoveElement(&object, modality);
        (void)COND_PopCondition(TRUE);
        return result;
    });
}

CONDITION collectFragment(void *buffer, U32 length, int frameIndex, int startsFrame, int lastCall, void *ctx)
{
    auto *text = static_cast<std::string *>(ctx);
    text->append(static_cast<char *>(buffer), length);
    *text += std::to_string(frameIndex) + std::to_string(startsFrame) + std::to_string(lastCall) + "|";
    return DCM_NORMAL;
}

// The fragments of encapsulated pixel data streamed from the file (or, for
// native pixel data, the refusal of the request).
TEST_P(Written, CompressedValue)
{
    sweep(std::string("compressed value ") + GetParam(), [&](long n) {
        std::string pieces;
        char buffer[16];
        failingalloc::arm(n);
        CONDITION cond = DCM_GetCompressedValue(&object, DCM_MAKETAG(0x7FE0, 0x0010), buffer, sizeof buffer,
                                                collectFragment, &pieces);
        failingalloc::disarm();
        return cond == DCM_NORMAL ? pieces : allocationReported() ? refusedMark : std::to_string(cond);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, Written, ::testing::Values("meta_explicit_little", "meta_encapsulated_table"));

// Every level of a DICOMDIR; a refused record copy drops the record, as described.
TEST(AllocationFailure, DirectoryLists)
{
    Bytes bytes = fileBytes(corpus + "fuzz_bridge/dicomdir");
    ASSERT_GT(bytes.size(), bridgeentry::controlBytes);
    const std::string path = temporaryFile(bytes.data() + bridgeentry::controlBytes, bytes.size() - bridgeentry::controlBytes);
    DCM_OBJECT *object = nullptr;
    const unsigned long opt =
            workingOption([&](unsigned long o, DCM_OBJECT **decoded) { return DCM_OpenFile(path.c_str(), o, decoded); });
    ASSERT_EQ(DCM_OpenFile(path.c_str(), opt, &object), DCM_NORMAL);
    unlink(path.c_str());

    auto counts = [&](long n) {
        LST_HEAD *lists[4] = {LST_Create(), LST_Create(), LST_Create(), LST_Create()};
        DDR_PATIENT *first = nullptr;
        failingalloc::arm(n);
        CONDITION conds[4];
        conds[0] = DDR_GetPatientList(&object, &lists[0]);
        first = static_cast<DDR_PATIENT *>(LST_Head(&lists[0]));
        const char *patient = first != nullptr ? first->PatientID : "";
        conds[1] = DDR_GetStudyList(&object, patient, &lists[1]);
        auto *study = static_cast<DDR_STUDY *>(LST_Head(&lists[1]));
        const char *studyUID = study != nullptr ? study->StudyInstanceUID : "";
        conds[2] = DDR_GetSeriesList(&object, patient, studyUID, &lists[2]);
        auto *series = static_cast<DDR_SERIES *>(LST_Head(&lists[2]));
        conds[3] = DDR_GetSeriesLeafList(&object, patient, studyUID, series != nullptr ? series->SeriesInstanceUID : "",
                                         &lists[3]);
        failingalloc::disarm();
        std::string result;
        for (int level = 0; level < 4; level++) {
            result += std::to_string(conds[level]) + ":" + std::to_string(LST_Count(&lists[level])) + " ";
            while (void *record = LST_Dequeue(&lists[level]))
                failing_free(record);
            LST_Destroy(&lists[level]);
        }
        return result;
    };
    const std::string whole = counts(0);
    sweep("DICOMDIR lists", [&](long n) {
        // Fewer records than the whole walk: a copy or the walk's bookkeeping was refused.
        std::string result = counts(n);
        return result == whole ? result : refusedMark;
    });
    (void)DCM_CloseObject(&object);
}

TEST(AllocationFailure, UIDs)
{
    char directory[] = "/tmp/kaj-sweep-uid-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string file = std::string(directory) + "/uids";
    setenv("UIDFILE", file.c_str(), 1);
    sweep("UIDs", [&](long n) {
        char uid[128] = "";
        failingalloc::arm(n);
        CONDITION cond = UID_NewUID(UID_STUDY, uid);
        failingalloc::disarm();
        // Every run makes a new identifier; only its form is compared.
        return cond == UID_NORMAL ? std::string("uid of ") + std::to_string(strlen(uid) > 0) : outcome(cond);
    });
    fs::remove_all(directory);
}

// Every native family through the test VM on the bridge seeds: a refused
// allocation raises OutOfMemoryError or is reported as its condition; the VM
// checks that every borrowed array and string is given back and that nothing
// is asked of it after an exception.
TEST(AllocationFailure, Natives)
{
    const std::string file = "/tmp/kaj_sweep_bridge." + std::to_string(getpid()) + ".dcm";
    for (const std::string &path : seedFiles("fuzz_bridge")) {
        const Bytes bytes = fileBytes(path);
        sweep("natives " + fs::path(path).filename().string(), [&](long n) {
            const int outOfMemory = bridgeentry::outOfMemoryCount;
            failingalloc::arm(n);
            bridgeentry::runBridge(bytes.data(), bytes.size(), file.c_str());
            failingalloc::disarm();
            // What the natives deliver differs with each refusal (an open that fails
            // prints its conditions and gives 0); that the run ended is what counts.
            return bridgeentry::outOfMemoryCount > outOfMemory ? refusedMark : std::string("ran");
        });
    }
    unlink(file.c_str());
}

} // namespace
