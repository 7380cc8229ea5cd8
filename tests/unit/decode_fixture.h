// Shared by the decoder suites: a byte-exact builder of encoded element streams in
// each encoding, temporary files removed with their holder, and a condition stack dump.
#ifndef KAJ_TEST_DECODE_FIXTURE_H
#define KAJ_TEST_DECODE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "byteorder.h"
#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "support.h"

// Writes elements in one encoding; explicit VR uses the long form for OB, OW, SQ.
class Encoder {
public:
    Encoder(bool explicitVR, bool little) : explicit_(explicitVR), little_(little) {}

    Encoder &u16(unsigned v)
    {
        if (little_) put({static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
        else put({static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
        return *this;
    }
    Encoder &u32(unsigned long v)
    {
        if (little_) {
            u16(v & 0xFFFF);
            u16((v >> 16) & 0xFFFF);
        } else {
            u16((v >> 16) & 0xFFFF);
            u16(v & 0xFFFF);
        }
        return *this;
    }
    Encoder &raw(const std::string &s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Encoder &raw(const Bytes &b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // An element header; length defaults to the value's size.
    Encoder &header(unsigned group, unsigned element, const char *vr, unsigned long length)
    {
        u16(group).u16(element);
        if (!explicit_ || group == 0xFFFE) return u32(length);
        raw(std::string(vr, 2));
        std::string v(vr, 2);
        if (v == "OB" || v == "OW" || v == "SQ") return u16(0).u32(length);
        return u16(static_cast<unsigned>(length));
    }
    Encoder &text(unsigned group, unsigned element, const char *vr, const std::string &value)
    {
        return header(group, element, vr, value.size()).raw(value);
    }
    Encoder &us(unsigned group, unsigned element, unsigned value) { return header(group, element, "US", 2).u16(value); }
    Encoder &ul(unsigned group, unsigned element, unsigned long value)
    {
        return header(group, element, "UL", 4).u32(value);
    }
    Encoder &item(unsigned long length = 0xFFFFFFFF) { return u16(0xFFFE).u16(0xE000).u32(length); }
    Encoder &itemEnd() { return u16(0xFFFE).u16(0xE00D).u32(0); }
    Encoder &sequenceEnd() { return u16(0xFFFE).u16(0xE0DD).u32(0); }
    std::size_t size() const { return bytes.size(); }

    Bytes bytes;

private:
    void put(std::initializer_list<unsigned char> b) { bytes.insert(bytes.end(), b); }
    bool explicit_;
    bool little_;
};

// The 132-byte Part 10 header (zero preamble, "DICM") followed by a meta group in
// explicit VR little endian naming transferSyntax, with (0002,0000) unless omitted.
inline Bytes part10Header(const std::string &transferSyntax, bool withGroupLength = true)
{
    Encoder meta(true, true);
    std::string ts = transferSyntax;
    if (ts.size() % 2) ts.push_back('\0');
    meta.header(0x0002, 0x0001, "OB", 2).raw(std::string("\0\1", 2));
    meta.text(0x0002, 0x0010, "UI", ts);
    Encoder out(true, true);
    out.raw(Bytes(128, 0)).raw("DICM");
    if (withGroupLength) out.ul(0x0002, 0x0000, meta.size());
    out.raw(meta.bytes);
    return out.bytes;
}

// A temporary file holding bytes; removed with the object.
class TempFile {
public:
    explicit TempFile(const Bytes &bytes) : path(temporaryFile(bytes)) {}
    ~TempFile()
    {
        if (!path.empty()) unlink(path.c_str());
    }
    std::string path;
};

// The condition stack from the oldest entry up, one "%8x text" line each.
inline std::string conditionDump()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    COND_WriteConditions(f);
    fclose(f);
    std::string s(text, size);
    free(text);
    return s;
}

constexpr DCM_TAG pixelTag = 0x7FE00010;
constexpr DCM_TAG nameTag = 0x00100010;

// A request for the first length bytes of the pixel data into buffer, for a read
// from where the decoder left the value.
inline DCM_ELEMENT pixelRequest(void *buffer, U32 length)
{
    DCM_ELEMENT request{};
    request.tag = pixelTag;
    request.length = length;
    request.d.ot = buffer;
    return request;
}

inline DCM_ELEMENT_ITEM *itemOf(DCM_OBJECT *object, DCM_TAG tag) { return locateElement(&object, tag); }

inline std::string textOf(DCM_OBJECT *object, DCM_TAG tag)
{
    DCM_ELEMENT_ITEM *item = itemOf(object, tag);
    if (item == nullptr || item->element.d.string == nullptr) return "<none>";
    return std::string(item->element.d.string, item->element.length);
}

inline U32 countOpenDescriptors()
{
    U32 n = 0;
    for (int fd = 0; fd < 1024; fd++)
        if (fcntl(fd, F_GETFD) != -1) n++;
    return n;
}

// What action writes to standard error with the decoder in debug mode.
template <typename Action> std::string debugTraceOf(Action action)
{
    return stderrOf([&] {
        DCM_Debug(TRUE);
        action();
        DCM_Debug(FALSE);
    });
}

class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        COND_PopCondition(TRUE);
        DCM_Debug(FALSE);
    }
    void TearDown() override
    {
        if (object != nullptr) DCM_CloseObject(&object);
        COND_PopCondition(TRUE);
        DCM_Debug(FALSE);
    }
    CONDITION import(const Bytes &b, unsigned long opt)
    {
        buffer = b;
        return DCM_ImportStream(buffer.data(), buffer.size(), opt, &object);
    }
    CONDITION openBytes(const Bytes &b, unsigned long opt)
    {
        TempFile file(b);
        return DCM_OpenFile(file.path.c_str(), opt, &object);
    }

    DCM_OBJECT *object = nullptr;
    Bytes buffer;
};

#endif
