#pragma once

// Streams of bytes read or written piece by piece: archive entries, files.

#include <cstddef>
#include <span>
#include <string_view>

#include "core/base/error.hpp"

namespace lekta {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills the front of the buffer; 0 bytes means the stream has ended. A failure is an Io
    // error (interrupted calls are repeated inside).
    virtual CoreResult<std::size_t> read(std::span<char> buffer) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all the bytes (short writes are repeated inside); a failure is an Io error.
    virtual CoreResult<void> write(std::string_view bytes) = 0;
};

// An open file read from its current position; the descriptor is closed with the object.
class FileSource : public ByteSource {
public:
    // Opens a file for reading only; failures are Io errors with their errno.
    static CoreResult<FileSource> open(const char* path);
    explicit FileSource(int fd) : fd_(fd) {}
    FileSource(FileSource&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileSource& operator=(FileSource&&) = delete;
    ~FileSource() override;
    CoreResult<std::size_t> read(std::span<char> buffer) override;
    int descriptor() const { return fd_; }

private:
    int fd_;
};

// Writes all bytes to a descriptor the caller keeps; interrupted and short writes are repeated.
CoreResult<void> write_all(int fd, std::string_view bytes);

// Writes to a descriptor the caller keeps.
class DescriptorSink : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    CoreResult<void> write(std::string_view bytes) override { return write_all(fd_, bytes); }

private:
    int fd_;
};

}  // namespace lekta
