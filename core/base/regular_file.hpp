#pragma once

// Reading a file that someone named, whatever it turns out to be: only a regular file is
// read, and its content is streamed with a fixed buffer, never held whole.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/temporary_file.hpp"

namespace lekta {

// Opens the file for reading without waiting (a named pipe without a writer would block an
// ordinary open) and refuses anything that is not a regular file: "'{path}' is a folder, not
// a file" (or a named pipe, a device, a socket, something else). A link is followed. Io when
// it cannot be opened.
CoreResult<FileDescriptor> open_regular_file(const std::filesystem::path& path);

// What streaming a file gave: its length and the SHA-256 of its bytes.
struct StreamedContent {
    std::uint64_t size = 0;
    std::string sha256;
};

// Reads from `source` to its end, hashing every byte and, when there is a copy, writing the
// same bytes into it. Io on a failed read or write.
CoreResult<StreamedContent> stream_content(int source, TemporaryFile* copy = nullptr);

}  // namespace lekta
