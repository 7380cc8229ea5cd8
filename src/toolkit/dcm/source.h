// The byte sources under the decoder: a read-ahead buffered file, a caller's
// stream read exactly through its callbacks, and a view of a caller's buffer.
#ifndef KAJ_DCM_SOURCE_H
#define KAJ_DCM_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "dicom_objects.h"

// preads until n bytes arrived, the file ended or it failed, retrying a read that a
// signal interrupted; the count delivered. Every positioned read of a file uses it.
std::uint32_t readAt(int fd, void *destination, std::uint32_t n, std::uint64_t offset);

// Where decoded bytes come from. The logical offset counts from the start of the
// file (or from the first byte read from a stream); reads never pass the limit,
// so a malformed length inside a bounded region cannot run into what follows it.
class ByteSource {
public:
    static constexpr std::uint64_t unbounded = UINT64_MAX;

    // A file read from its current offset. Unless objectOwnsDescriptor, the entry
    // point that opened fd closes it, and a released object must not.
    static ByteSource file(int fd, bool objectOwnsDescriptor = false);
    // The same when the caller knows the current offset and the size (unbounded
    // for anything but a regular file), so that no system call is needed to learn
    // them. The first read-ahead goes to the caller's storage, which a typical
    // header fits; only a longer one takes a buffer of the source's own.
    static ByteSource file(int fd, std::uint64_t offset, std::uint64_t size, std::span<unsigned char> storage,
                           bool objectOwnsDescriptor = false);
    // The same when the storage's first held bytes already hold the file from offset
    // (what an earlier source left there, see heldInStorage): they are not read again.
    static ByteSource file(int fd, std::uint64_t offset, std::uint64_t size, std::span<unsigned char> storage,
                           std::uint32_t held);
    static ByteSource stream(void *ctx, DCM_READ_CALLBACK read, DCM_SEEK_CALLBACK seek);
    // The size bytes at data, which the caller keeps unchanged while values refer to them.
    static ByteSource memory(const unsigned char *data, std::uint64_t size);
    ByteSource(ByteSource &&other) noexcept;
    ByteSource(const ByteSource &) = delete;
    ByteSource &operator=(const ByteSource &) = delete;
    ~ByteSource();

    // Copies up to n bytes to destination; the result is the count delivered.
    // Header fields almost always lie in the read-ahead already, and are copied
    // from it here without a call.
    std::uint32_t read(void *destination, std::uint32_t n)
    {
        if (const unsigned char *bytes = buffered(n)) {
            std::memcpy(destination, bytes, n);
            offset_ += n;
            return n;
        }
        return readSlowly(destination, n);
    }
    // The next n bytes where the read-ahead holds them all within the limit, else
    // null; passBuffered(n) then moves past them as a read of them would.
    const unsigned char *buffered(std::uint32_t n) const
    {
        if (offset_ >= bufferStart_ && offset_ - bufferStart_ + n <= bufferFill_ && offset_ <= limit_ &&
            n <= limit_ - offset_)
            return buffer_ + (offset_ - bufferStart_);
        return nullptr;
    }
    void passBuffered(std::uint32_t n) { offset_ += n; }
    // All the next bytes the read-ahead holds within the limit (none where buffered(1)
    // is null): one measure for a caller that asks of several lengths in turn.
    std::span<const unsigned char> bufferedAhead() const
    {
        // The read-ahead's end or the limit, whichever comes first.
        const std::uint64_t held = bufferStart_ + bufferFill_;
        const std::uint64_t end = held < limit_ ? held : limit_;
        if (offset_ < bufferStart_ || offset_ >= end) return {};
        return {buffer_ + (offset_ - bufferStart_), static_cast<std::size_t>(end - offset_)};
    }
    // Copies up to n bytes without moving on; only a buffer can (0 from other kinds).
    std::uint32_t peek(void *destination, std::uint32_t n) const;
    // Passes over n bytes without delivering them (at most up to the limit).
    void skip(std::uint32_t n);
    // Bytes that can still be delivered, or unbounded when the source cannot tell.
    std::uint64_t available() const;
    // Whether available() is what the source really holds (a file of known size, a
    // buffer) rather than a bound that a caller's stream may not meet.
    bool knowsItsSize() const { return (isFile() || isMemory()) && fileSize_ != unbounded; }

    bool isFile() const { return fd_ >= 0; }
    bool isMemory() const { return memory_ != nullptr; }
    // The buffer's byte at the offset: where a value left in a caller's buffer lies.
    const unsigned char *here() const { return memory_ + offset_; }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t limit() const { return limit_; }
    // Narrows the limit to end (never widens it); returns the limit to restore.
    std::uint64_t narrowLimit(std::uint64_t end);
    void restoreLimit(std::uint64_t saved) { limit_ = saved; }

    // The bytes of the file from start that the caller's storage still holds: the
    // first read-ahead, while no later fill has replaced it; 0 otherwise.
    std::uint32_t heldInStorage(std::uint64_t start) const
    {
        return fills_ == 1 && buffer_ == storage_.data() && bufferStart_ == start ? bufferFill_ : 0;
    }

    bool objectOwnsDescriptor() const { return objectOwnsDescriptor_; }
    int fd() const { return fd_; }
    void *context() const { return ctx_; }
    DCM_READ_CALLBACK readCallback() const { return read_; }
    DCM_SEEK_CALLBACK seekCallback() const { return seek_; }

private:
    ByteSource() = default;
    std::uint32_t readSlowly(void *destination, std::uint32_t n);
    bool prepareFill(std::uint32_t needed);
    std::uint32_t readFile(unsigned char *destination, std::uint32_t n);
    std::uint32_t readStream(unsigned char *destination, std::uint32_t n);

    int fd_ = -1;
    const unsigned char *memory_ = nullptr;
    bool objectOwnsDescriptor_ = false;
    void *ctx_ = nullptr;
    DCM_READ_CALLBACK read_ = nullptr;
    DCM_SEEK_CALLBACK seek_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint64_t limit_ = unbounded;
    std::uint64_t fileSize_ = unbounded;
    // File read-ahead: bufferFill_ bytes of the file starting at bufferStart_, in
    // the caller's storage for the first fill, then in ownBuffer_.
    std::span<unsigned char> storage_;
    unsigned char *ownBuffer_ = nullptr;
    unsigned char *buffer_ = nullptr;
    std::uint32_t bufferCapacity_ = 0;
    std::uint32_t fills_ = 0;
    std::uint64_t bufferStart_ = 0;
    std::uint32_t bufferFill_ = 0;
};

// Narrows a source's limit for one scope (a value or an item of known length).
class LimitScope {
public:
    LimitScope(ByteSource &source, std::uint64_t end) : source_(source), saved_(source.narrowLimit(end)) {}
    ~LimitScope() { source_.restoreLimit(saved_); }
    LimitScope(const LimitScope &) = delete;
    LimitScope &operator=(const LimitScope &) = delete;

private:
    ByteSource &source_;
    std::uint64_t saved_;
};

#endif
