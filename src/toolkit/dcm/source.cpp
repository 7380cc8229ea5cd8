// The byte sources of the decoder: file reads go through one read-ahead buffer so
// that a header field costs no system call; stream reads go exactly to the callbacks;
// a caller's buffer is copied from where it lies.
#include "dcm/source.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t readAheadSize = 64 * 1024;
// A seek callback takes a signed 32-bit offset.
constexpr std::uint32_t largestStreamSkip = 0x7FFFFFFF;

} // namespace

std::uint32_t readAt(int fd, void *destination, std::uint32_t n, std::uint64_t offset)
{
    auto *bytes = static_cast<unsigned char *>(destination);
    std::uint32_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, bytes + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::uint32_t>(r);
    }
    return got;
}

ByteSource ByteSource::file(int fd, bool objectOwnsDescriptor)
{
    off_t start = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return file(fd, start > 0 ? static_cast<std::uint64_t>(start) : 0,
                regular ? static_cast<std::uint64_t>(st.st_size) : unbounded, {}, objectOwnsDescriptor);
}

ByteSource ByteSource::file(int fd, std::uint64_t offset, std::uint64_t size, std::span<unsigned char> storage,
                            bool objectOwnsDescriptor)
{
    ByteSource source;
    source.fd_ = fd;
    source.objectOwnsDescriptor_ = objectOwnsDescriptor;
    source.offset_ = offset;
    source.fileSize_ = size;
    source.storage_ = storage;
    return source;
}

ByteSource ByteSource::file(int fd, std::uint64_t offset, std::uint64_t size, std::span<unsigned char> storage,
                            std::uint32_t held)
{
    ByteSource source = file(fd, offset, size, storage);
    if (held > 0 && held <= storage.size()) {
        source.buffer_ = storage.data();
        source.bufferCapacity_ = static_cast<std::uint32_t>(storage.size());
        source.bufferStart_ = offset;
        source.bufferFill_ = held;
        source.fills_ = 1;
    }
    return source;
}

ByteSource ByteSource::stream(void *ctx, DCM_READ_CALLBACK read, DCM_SEEK_CALLBACK seek)
{
    ByteSource source;
    source.ctx_ = ctx;
    source.read_ = read;
    source.seek_ = seek;
    return source;
}

ByteSource ByteSource::memory(const unsigned char *data, std::uint64_t size)
{
    ByteSource source;
    source.memory_ = data;
    source.fileSize_ = size;
    return source;
}

ByteSource::ByteSource(ByteSource &&other) noexcept
    : fd_(other.fd_), memory_(other.memory_), objectOwnsDescriptor_(other.objectOwnsDescriptor_), ctx_(other.ctx_),
      read_(other.read_), seek_(other.seek_), offset_(other.offset_), limit_(other.limit_),
      fileSize_(other.fileSize_), storage_(other.storage_), ownBuffer_(other.ownBuffer_), buffer_(other.buffer_),
      bufferCapacity_(other.bufferCapacity_), fills_(other.fills_), bufferStart_(other.bufferStart_),
      bufferFill_(other.bufferFill_)
{
    other.ownBuffer_ = nullptr;
}

ByteSource::~ByteSource() { std::free(ownBuffer_); }

std::uint64_t ByteSource::available() const
{
    std::uint64_t end = limit_ < fileSize_ ? limit_ : fileSize_;
    if (end == unbounded) return unbounded;
    return end > offset_ ? end - offset_ : 0;
}

std::uint64_t ByteSource::narrowLimit(std::uint64_t end)
{
    std::uint64_t saved = limit_;
    if (end < limit_) limit_ = end;
    return saved;
}

std::uint32_t ByteSource::readSlowly(void *destination, std::uint32_t n)
{
    std::uint64_t room = limit_ > offset_ ? limit_ - offset_ : 0;
    if (n > room) n = static_cast<std::uint32_t>(room);
    if (n == 0) return 0;
    auto *out = static_cast<unsigned char *>(destination);
    if (isMemory()) {
        std::uint64_t inBuffer = fileSize_ > offset_ ? fileSize_ - offset_ : 0;
        if (n > inBuffer) n = static_cast<std::uint32_t>(inBuffer);
        std::memcpy(out, memory_ + offset_, n);
        offset_ += n;
        return n;
    }
    return isFile() ? readFile(out, n) : readStream(out, n);
}

std::uint32_t ByteSource::peek(void *destination, std::uint32_t n) const
{
    std::uint64_t room = isMemory() ? available() : 0;
    if (n > room) n = static_cast<std::uint32_t>(room);
    if (n != 0) std::memcpy(destination, memory_ + offset_, n);
    return n;
}

// Chooses where the next read-ahead goes: the caller's storage for the first
// fill when the bytes needed fit it, then the source's own buffer. False when the
// bytes are better read directly, or no buffer can be had (slower, never wrong).
bool ByteSource::prepareFill(std::uint32_t needed)
{
    if (needed >= readAheadSize)
        return false;
    if (fills_++ == 0 && needed < storage_.size()) {
        buffer_ = storage_.data();
        bufferCapacity_ = static_cast<std::uint32_t>(storage_.size());
        return true;
    }
    if (ownBuffer_ == nullptr)
        ownBuffer_ = static_cast<unsigned char *>(std::malloc(readAheadSize));
    buffer_ = ownBuffer_;
    bufferCapacity_ = readAheadSize;
    return buffer_ != nullptr;
}

std::uint32_t ByteSource::readFile(unsigned char *destination, std::uint32_t n)
{
    std::uint32_t got = 0;
    if (offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferFill_) {
        std::uint32_t inBuffer = static_cast<std::uint32_t>(bufferStart_ + bufferFill_ - offset_);
        got = n < inBuffer ? n : inBuffer;
        std::memcpy(destination, buffer_ + (offset_ - bufferStart_), got);
        offset_ += got;
    }
    std::uint32_t rest = n - got;
    if (rest == 0) return got;
    // The buffered bytes are spent from here on.
    bufferFill_ = 0;
    if (!prepareFill(rest)) {
        std::uint32_t direct = readAt(fd_, destination + got, rest, offset_);
        offset_ += direct;
        return got + direct;
    }
    // Refill with what the file still holds from here, never past its known size.
    std::uint32_t want = bufferCapacity_;
    if (fileSize_ != unbounded) {
        std::uint64_t inFile = fileSize_ > offset_ ? fileSize_ - offset_ : 0;
        if (inFile < want) want = static_cast<std::uint32_t>(inFile);
        if (want < rest) want = rest;
    }
    bufferStart_ = offset_;
    bufferFill_ = readAt(fd_, buffer_, want, offset_);
    std::uint32_t copied = rest < bufferFill_ ? rest : bufferFill_;
    std::memcpy(destination + got, buffer_, copied);
    offset_ += copied;
    return got + copied;
}

std::uint32_t ByteSource::readStream(unsigned char *destination, std::uint32_t n)
{
    U32 returned = 0;
    if (read_ == nullptr) return 0;
    read_(ctx_, destination, n, &returned);
    // A count other than the one asked for is a failed read, a larger one too.
    if (returned > n) returned = 0;
    offset_ += returned;
    return returned;
}

void ByteSource::skip(std::uint32_t n)
{
    std::uint64_t room = limit_ > offset_ ? limit_ - offset_ : 0;
    if (n > room) {
        // Past the limit nothing more can be read: the next read fails.
        offset_ = limit_;
        return;
    }
    if (!isFile() && !isMemory() && seek_ == nullptr) {
        // Without a seek function the bytes are read and dropped.
        unsigned char scrap[4096];
        std::uint64_t end = offset_ + n;
        while (offset_ < end) {
            std::uint32_t step = end - offset_ < sizeof scrap ? static_cast<std::uint32_t>(end - offset_) : sizeof scrap;
            if (readStream(scrap, step) != step) {
                offset_ = limit_;
                return;
            }
        }
        return;
    }
    if (!isFile() && !isMemory()) {
        std::uint32_t left = n;
        do {
            std::uint32_t step = left < largestStreamSkip ? left : largestStreamSkip;
            seek_(ctx_, static_cast<S32>(step), 1);
            left -= step;
        } while (left > 0);
    }
    offset_ += n;
}
