// Opening files: a typical image (about 100 elements before a 512x512 16-bit pixel
// value) and a 50-frame image, both Part 10 files written at start into a temp dir.
// With KAJ_BENCH_DIR set the files go there and are kept (bench/compare-open.sh).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"

namespace {

// Part 10 files in explicit VR little endian, written element by element.
class Writer {
public:
    // Appends one element: tag, VR, length, value and padding. Nothing is sorted, so callers add
    // elements in ascending tag order. The value is copied as it lies in memory, so binary numbers
    // come out little endian on a little endian host.
    void element(U16 group, U16 element, const char *vr, const void *value, U32 length)
    {
        put16(group);
        put16(element);
        bytes.insert(bytes.end(), vr, vr + 2);
        // Explicit VR gives these types two reserved bytes and a 32-bit length; the other types
        // used here have a 16-bit length and no reserved bytes. A further long-form VR would have
        // to be added to this test.
        bool longForm = !strcmp(vr, "OB") || !strcmp(vr, "OW") || !strcmp(vr, "SQ");
        // DICOM values have even length, so an odd one is counted with its padding byte: 5 becomes
        // 6.
        U32 padded = length + (length & 1);
        if (longForm) {
            put16(0);
            put32(padded);
        } else {
            // The short form holds at most 65,535; a longer value would have its length cut while
            // all its bytes were still written.
            put16(static_cast<U16>(padded));
        }
        const unsigned char *p = static_cast<const unsigned char *>(value);
        bytes.insert(bytes.end(), p, p + length);
        // UIDs and byte strings are padded with a zero byte, other text with a space.
        if (length & 1) bytes.push_back(!strcmp(vr, "UI") || !strcmp(vr, "OB") ? 0 : ' ');
    }
    // The length ends at the first null byte, so values that contain one go through element
    // instead.
    void text(U16 group, U16 element, const char *vr, const char *value)
    {
        this->element(group, element, vr, value, static_cast<U32>(strlen(value)));
    }
    void us(U16 group, U16 element, U16 value) { this->element(group, element, "US", &value, 2); }
    // Low byte first: 0x7FE0 is written as E0 7F.
    void put16(U16 v) { bytes.insert(bytes.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}); }
    void put32(U32 v)
    {
        put16(static_cast<U16>(v));
        put16(static_cast<U16>(v >> 16));
    }
    std::vector<unsigned char> bytes;
};

// Builds a whole file in memory. The meta group is written to a buffer of its own first, because
// its size has to be known before the element that precedes it can be written.
std::vector<unsigned char> imageFile(int frames)
{
    Writer meta;
    // Passed with an explicit length, since the value starts with a null byte and would measure as
    // empty text.
    meta.element(0x0002, 0x0001, "OB", "\0\1", 2);
    meta.text(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.4");
    meta.text(0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1143.1.1.1");
    // The transfer syntax UID for explicit VR little endian. It has to match what Writer produces,
    // or a reader would decode the data set wrongly.
    meta.text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    meta.text(0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.2.1143.1");
    meta.text(0x0002, 0x0013, "SH", "BENCH_1");

    Writer w;
    // A Part 10 file starts with a 128-byte preamble, followed by the four letters DICM.
    w.bytes.assign(128, 0);
    w.bytes.insert(w.bytes.end(), {'D', 'I', 'C', 'M'});
    U32 metaLength = static_cast<U32>(meta.bytes.size());
    // The group length counts the meta bytes that follow this element and not the element itself,
    // which is why it is absent from meta.
    w.element(0x0002, 0x0000, "UL", &metaLength, 4);
    w.bytes.insert(w.bytes.end(), meta.bytes.begin(), meta.bytes.end());

    const struct {
        U16 group, element;
        const char *vr, *value;
    } header[] = {
        {0x0008, 0x0005, "CS", "ISO_IR 100"}, {0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL"},
        {0x0008, 0x0012, "DA", "20240131"}, {0x0008, 0x0013, "TM", "101530"},
        {0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.4"}, {0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.1.1.1"},
        {0x0008, 0x0020, "DA", "20240131"}, {0x0008, 0x0021, "DA", "20240131"}, {0x0008, 0x0022, "DA", "20240131"},
        {0x0008, 0x0023, "DA", "20240131"}, {0x0008, 0x0030, "TM", "101500"}, {0x0008, 0x0031, "TM", "101510"},
        {0x0008, 0x0032, "TM", "101520"}, {0x0008, 0x0033, "TM", "101530"}, {0x0008, 0x0050, "SH", "A12345"},
        {0x0008, 0x0060, "CS", "MR"}, {0x0008, 0x0070, "LO", "Bench Imaging"}, {0x0008, 0x0080, "LO", "General Hospital"},
        {0x0008, 0x0090, "PN", "Referring^Doctor"}, {0x0008, 0x1010, "SH", "STATION1"},
        {0x0008, 0x1030, "LO", "Head routine"}, {0x0008, 0x103E, "LO", "T1 axial"}, {0x0008, 0x1090, "LO", "Model 7"},
        {0x0010, 0x0010, "PN", "Doe^Jane"}, {0x0010, 0x0020, "LO", "PID0001"}, {0x0010, 0x0030, "DA", "19700101"},
        {0x0010, 0x0040, "CS", "F"}, {0x0010, 0x1010, "AS", "054Y"}, {0x0018, 0x0050, "DS", "5.0"},
        {0x0018, 0x0080, "DS", "500"}, {0x0018, 0x0081, "DS", "15"}, {0x0018, 0x0088, "DS", "6.0"},
        {0x0018, 0x1020, "LO", "VE11"}, {0x0018, 0x1030, "LO", "t1_se_tra"}, {0x0018, 0x5100, "CS", "HFS"},
        {0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1143.2"}, {0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1143.3"},
        {0x0020, 0x0010, "SH", "S1"}, {0x0020, 0x0011, "IS", "3"}, {0x0020, 0x0012, "IS", "1"},
        {0x0020, 0x0013, "IS", "12"}, {0x0020, 0x0032, "DS", "-125.0\\-125.0\\42.5"},
        {0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0"}, {0x0020, 0x0052, "UI", "1.2.826.0.1.3680043.2.1143.4"},
        {0x0020, 0x1041, "DS", "42.5"},
    };
    // A private block (group 0009) fills the header up to the size of a typical modality's.
    bool privateWritten = false;
    for (const auto &e : header) {
        // The block goes in once, before the first group above 0009, here the patient's name, so
        // that tags keep ascending.
        if (!privateWritten && e.group > 0x0009) {
            // The private creator reserves elements 1000 to 10FF of the group, the range the loop
            // below draws from.
            w.text(0x0009, 0x0010, "LO", "BENCH PRIVATE");
            // 40 elements, each 8 bytes of header plus 31 characters padded to 32, add 1,600
            // bytes.
            for (U16 p = 0x1000; p < 0x1028; p++) w.text(0x0009, p, "LO", "private value of a typical size");
            privateWritten = true;
        }
        w.text(e.group, e.element, e.vr, e.value);
    }
    w.us(0x0028, 0x0002, 1);
    w.text(0x0028, 0x0004, "CS", "MONOCHROME2");
    if (frames > 1) w.text(0x0028, 0x0008, "IS", std::to_string(frames).c_str());
    w.us(0x0028, 0x0010, 512);
    w.us(0x0028, 0x0011, 512);
    w.text(0x0028, 0x0030, "DS", "0.48828125\\0.48828125");
    w.us(0x0028, 0x0100, 16);
    // 12 bits stored with high bit 11 agree with the 0x0FFF mask on the pixels below; change them
    // together.
    w.us(0x0028, 0x0101, 12);
    w.us(0x0028, 0x0102, 11);
    w.us(0x0028, 0x0103, 0);
    w.text(0x0028, 0x1050, "DS", "600");
    w.text(0x0028, 0x1051, "DS", "1600");
    w.text(0x0028, 0x1052, "DS", "0");
    w.text(0x0028, 0x1053, "DS", "1");

    std::vector<U16> pixels(static_cast<size_t>(frames) * 512 * 512);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<U16>((i * 7) & 0x0FFF);
    // Pixel data has the highest tag and so comes last. One frame takes 524,288 bytes and 50 take
    // 26,214,400, well within the 32-bit length.
    w.element(0x7FE0, 0x0010, "OW", pixels.data(), static_cast<U32>(pixels.size() * 2));
    return w.bytes;
}

struct Fixtures {
    std::string dir, image, multiframe;
    bool keep = false;

    Fixtures()
    {
        if (const char *d = getenv("KAJ_BENCH_DIR")) {
            dir = d;
            keep = true;
        } else {
            char pattern[] = "/tmp/kaj_bench.XXXXXX";
            // mkdtemp replaces the X characters in place, so the pattern must be a writable array
            // and not a string literal.
            if (!mkdtemp(pattern)) abort();
            dir = pattern;
        }
        image = dir + "/image.dcm";
        multiframe = dir + "/multiframe.dcm";
        write(image, imageFile(1));
        write(multiframe, imageFile(50));
    }
    ~Fixtures()
    {
        if (keep) return;
        unlink(image.c_str());
        unlink(multiframe.c_str());
        // rmdir removes only an empty directory, so both files are unlinked first.
        rmdir(dir.c_str());
    }
    static void write(const std::string &path, const std::vector<unsigned char> &bytes)
    {
        FILE *f = fopen(path.c_str(), "wb");
        // The tests run left to right, and fclose is checked too, because buffered bytes may fail
        // to reach the disk only then.
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) abort();
    }
};

const Fixtures &fixtures()
{
    // Built on the first call, before that benchmark's timing loop starts, then shared by the
    // rest; the destructor cleans up at normal exit.
    static Fixtures files;
    return files;
}

void openAndClose(benchmark::State &state, const std::string &path, unsigned long opt)
{
    for (auto _ : state) {
        DCM_OBJECT *object = nullptr;
        if (DCM_OpenFile(path.c_str(), opt, &object) != DCM_NORMAL) {
            state.SkipWithError("DCM_OpenFile failed");
            break;
        }
        DCM_CloseObject(&object);
    }
}

void BM_OpenImage(benchmark::State &state) { openAndClose(state, fixtures().image, 0x6080); }
void BM_OpenMultiframe(benchmark::State &state) { openAndClose(state, fixtures().multiframe, 0x6080); }

// The viewer's way: a headerless attempt that fails on the preamble, then Part 10.
void BM_OpenImageLikeViewer(benchmark::State &state)
{
    const std::string &path = fixtures().image;
    for (auto _ : state) {
        DCM_OBJECT *object = nullptr;
        // The second open runs only when the first fails, and the iteration is an error only when
        // both do.
        if (DCM_OpenFile(path.c_str(), 0x6002, &object) != DCM_NORMAL &&
            DCM_OpenFile(path.c_str(), 0x6080, &object) != DCM_NORMAL) {
            state.SkipWithError("DCM_OpenFile failed");
            break;
        }
        // Clears the conditions left by the failed attempt, which would otherwise pile up from one
        // iteration to the next.
        COND_PopCondition(TRUE);
        DCM_CloseObject(&object);
    }
}

BENCHMARK(BM_OpenImage);
BENCHMARK(BM_OpenImageLikeViewer);
BENCHMARK(BM_OpenMultiframe);

}  // namespace
