// Opening a file in every encoding the library reads: the viewer's two attempts
// first, then headerless explicit VR and a Part 10 file without its meta group
// length; and, when all fail, the reason and the conditions of the fitting attempt.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kajdump.h"

namespace kajdump {

namespace {

constexpr unsigned long viewerFlags = DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR;
constexpr size_t preambleLength = 128;
constexpr size_t metaStart = preambleLength + 4;  // after "DICM"
constexpr size_t groupLengthElementSize = 12;     // (0002,0000) UL in explicit VR little endian
constexpr std::string_view deflatedSyntax = "1.2.840.10008.1.2.1.99";

// What the first bytes of a file say about it, for choosing attempts and reasons.
struct Probe {
    int error = 0;              // errno of stat, or EISDIR
    off_t size = 0;
    bool part10 = false;        // "DICM" follows the preamble
    bool metaHasLength = false; // the meta group begins with (0002,0000)
    size_t metaEnd = 0;         // file offset after the last group 0002 element; 0 when the group does not parse
    std::string transferSyntax; // (0002,0010), without its pad
    bool knownLittle = false;   // the first 4 bytes are a tag the dictionary knows, little endian
    bool knownBig = false;      // ... big endian
    bool explicitVR = false;    // bytes 4 and 5 look like a VR code
};

U16 little16(const unsigned char *b) { return static_cast<U16>(b[0] | b[1] << 8); }
U32 little32(const unsigned char *b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<U32>(b[3]) << 24; }

bool dictionaryKnows(U16 group, U16 element)
{
    DCM_ELEMENT e{};
    e.tag = DCM_MAKETAG(group, element);
    if (DCM_LookupElement(&e) == DCM_NORMAL) return true;
    COND_PopCondition(FALSE);
    return false;
}

// The VRs whose explicit form has two reserved bytes and a 4-byte length.
bool hasLongLength(const unsigned char *vr)
{
    static const char codes[][3] = {"OB", "OW", "OF", "OD", "OL", "OV", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char *code : codes)
        if (vr[0] == code[0] && vr[1] == code[1]) return true;
    return false;
}

// Walks the meta group (explicit VR little endian from metaStart) of the bytes read.
void probeMetaGroup(const std::vector<unsigned char> &bytes, Probe *probe)
{
    size_t at = metaStart;
    probe->metaHasLength = bytes.size() >= at + 4 && little16(&bytes[at]) == 2 && little16(&bytes[at + 2]) == 0;
    while (at + 8 <= bytes.size() && little16(&bytes[at]) == 2) {
        U16 element = little16(&bytes[at + 2]);
        size_t header = 8;
        U32 length = little16(&bytes[at + 6]);
        if (hasLongLength(&bytes[at + 4])) {
            if (at + 12 > bytes.size()) return;
            header = 12;
            length = little32(&bytes[at + 8]);
        }
        if (length > bytes.size() - at - header) return;
        if (element == 0x0010) {
            std::string_view text(reinterpret_cast<const char *>(&bytes[at + header]), length);
            while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.remove_suffix(1);
            probe->transferSyntax = text;
        }
        at += header + length;
    }
    probe->metaEnd = at;
}

// The meta group of any file the tool reads fits well inside this.
constexpr size_t probeLength = 65536;

Probe probeFile(const char *path)
{
    Probe probe;
    struct stat status;
    if (stat(path, &status) != 0) {
        probe.error = errno;
        return probe;
    }
    if (S_ISDIR(status.st_mode)) {
        probe.error = EISDIR;
        return probe;
    }
    probe.size = status.st_size;
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        probe.error = errno;
        return probe;
    }
    std::vector<unsigned char> bytes(probeLength);
    ssize_t got = read(fd, bytes.data(), bytes.size());
    close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (bytes.size() >= metaStart && std::memcmp(&bytes[preambleLength], "DICM", 4) == 0) {
        probe.part10 = true;
        probeMetaGroup(bytes, &probe);
    }
    if (bytes.size() >= 4) {
        probe.knownLittle = dictionaryKnows(little16(&bytes[0]), little16(&bytes[2]));
        probe.knownBig = dictionaryKnows(static_cast<U16>(bytes[0] << 8 | bytes[1]),
                                         static_cast<U16>(bytes[2] << 8 | bytes[3]));
    }
    if (bytes.size() >= 6)
        probe.explicitVR = bytes[4] >= 'A' && bytes[4] <= 'Z' && bytes[5] >= 'A' && bytes[5] <= 'Z';
    return probe;
}

// The conditions on the stack as COND_DumpConditions would print them; the stack is cleared.
std::string takeConditions()
{
    char *text = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&text, &length);
    if (stream == nullptr) {
        COND_PopCondition(TRUE);
        return "";
    }
    COND_WriteConditions(stream);
    std::fclose(stream);
    std::string conditions(text, length);
    std::free(text);
    return conditions;
}

enum class Kind { viewerHeaderless, viewerPart10, explicitLittle, explicitBig, part10WithoutLength };

struct Attempt {
    Kind kind;
    const char *name;
    unsigned long options;
};

constexpr Attempt attempts[] = {
    {Kind::viewerHeaderless, "headerless implicit VR little endian", DCM_ORDERLITTLE | viewerFlags},
    {Kind::viewerPart10, "Part 10", DCM_PART10HEADER | viewerFlags},
    {Kind::explicitLittle, "headerless explicit VR little endian", DCM_ORDERLITTLEEXPLICIT | viewerFlags},
    {Kind::explicitBig, "headerless explicit VR big endian", DCM_ORDERBIGEXPLICIT | viewerFlags},
    {Kind::part10WithoutLength, "Part 10 without (0002,0000)", DCM_PART10HEADER | DCM_TAKESTREAMVR},
};

// The attempt whose conditions say most about why the file failed.
Kind fittingAttempt(const Probe &probe)
{
    if (probe.part10)
        return probe.metaHasLength || probe.metaEnd == 0 ? Kind::viewerPart10 : Kind::part10WithoutLength;
    if (probe.knownLittle) return probe.explicitVR ? Kind::explicitLittle : Kind::viewerHeaderless;
    if (probe.knownBig) return Kind::explicitBig;
    return Kind::viewerHeaderless;
}

std::string reasonFor(const Probe &probe, const char *attemptName)
{
    if (probe.error != 0) return std::strerror(probe.error);
    if (probe.size == 0) return "empty file";
    if (probe.part10 && probe.transferSyntax == deflatedSyntax) return "deflated data sets are not supported";
    if (!probe.part10 && !probe.knownLittle && !probe.knownBig)
        return "not DICOM: no preamble and no element the dictionary knows at the start";
    return std::string("malformed as ") + attemptName;
}

} // namespace

// A Part 10 file whose meta group lacks its group length, delivered as the
// stream it would be with the element: the decoder learns from (0002,0000)
// where the meta group ends and the data set's transfer syntax begins.
class SplicedStream {
public:
    SplicedStream(int fd, off_t fileSize, U32 metaLength) : fd_(fd), fileSize_(fileSize)
    {
        const unsigned char header[8] = {0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00};
        std::memcpy(element_, header, sizeof header);
        for (int i = 0; i < 4; i++) element_[8 + i] = static_cast<unsigned char>(metaLength >> (8 * i));
    }
    ~SplicedStream() { close(fd_); }
    long size() const { return static_cast<long>(fileSize_ + groupLengthElementSize); }

    static CONDITION read(void *ctx, void *buffer, U32 length, U32 *returned)
    {
        auto *self = static_cast<SplicedStream *>(ctx);
        auto *out = static_cast<unsigned char *>(buffer);
        U32 done = 0;
        while (done < length) {
            off_t at = self->position_;
            ssize_t got = 0;
            if (at < static_cast<off_t>(metaStart)) {
                got = pread(self->fd_, out + done, std::min<off_t>(length - done, metaStart - at), at);
            } else if (at < static_cast<off_t>(metaStart + groupLengthElementSize)) {
                got = std::min<off_t>(length - done, metaStart + groupLengthElementSize - at);
                std::memcpy(out + done, self->element_ + (at - metaStart), got);
            } else {
                got = pread(self->fd_, out + done, length - done, at - groupLengthElementSize);
            }
            if (got <= 0) break;
            done += static_cast<U32>(got);
            self->position_ += got;
        }
        *returned = done;
        return DCM_NORMAL;
    }

    static CONDITION seek(void *ctx, S32 offset, int flag)
    {
        auto *self = static_cast<SplicedStream *>(ctx);
        self->position_ = flag == 1 ? self->position_ + offset : offset;
        return DCM_NORMAL;
    }

private:
    int fd_;
    off_t fileSize_;
    off_t position_ = 0;
    unsigned char element_[groupLengthElementSize];
};

OpenedFile::OpenedFile() = default;

// The object goes first: closing it may still touch the stream's descriptor.
OpenedFile::~OpenedFile()
{
    if (object_ != nullptr) DCM_CloseObject(&object_);
    COND_PopCondition(TRUE);
    stream_.reset();
}

namespace {

CONDITION openSpliced(const char *path, const Probe &probe, unsigned long opt, DCM_OBJECT **object,
                      std::unique_ptr<SplicedStream> *stream)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) return DCM_FILEOPENFAILED;
    auto spliced = std::make_unique<SplicedStream>(fd, probe.size, static_cast<U32>(probe.metaEnd - metaStart));
    CONDITION cond = DCM_ReadStream(object, opt, spliced->size(), spliced.get(),
                                    SplicedStream::read, SplicedStream::seek);
    if (cond == DCM_NORMAL) *stream = std::move(spliced);
    return cond;
}

} // namespace

// The file is looked at only once the library's attempts have failed: a file
// that opens costs no more than the library's own reads.
bool openToRead(const char *path, const Options &options, OpenedFile *file)
{
    std::string conditions;
    const char *fittingName = options.orderName;
    std::optional<Probe> probe;
    if (options.order != 0 && options.mode != Mode::write) {
        if (DCM_OpenFile(path, options.order | viewerFlags, &file->object_) == DCM_NORMAL) return true;
        conditions = takeConditions();
        probe = probeFile(path);
    } else {
        std::string texts[std::size(attempts)];
        for (size_t i = 0; i < std::size(attempts); i++) {
            const Attempt &attempt = attempts[i];
            CONDITION cond;
            if (attempt.kind == Kind::part10WithoutLength) {
                probe = probeFile(path);
                if (!probe->part10 || probe->metaHasLength || probe->metaEnd == 0) continue;
                cond = openSpliced(path, *probe, attempt.options, &file->object_, &file->stream_);
            } else {
                cond = DCM_OpenFile(path, attempt.options, &file->object_);
            }
            if (cond == DCM_NORMAL) {
                COND_PopCondition(TRUE);
                return true;
            }
            texts[i] = takeConditions();
        }
        Kind fitting = fittingAttempt(*probe);
        for (size_t i = 0; i < std::size(attempts); i++) {
            if (attempts[i].kind != fitting) continue;
            conditions = texts[i];
            fittingName = attempts[i].name;
        }
    }
    file->object_ = nullptr;
    std::fprintf(stderr, "kajdump: cannot read %s: %s\n", path, reasonFor(*probe, fittingName).c_str());
    std::fputs(conditions.c_str(), stderr);
    return false;
}

} // namespace kajdump
