/*
 * Creates the Kindle settings file from a backup's JSON value if the folder has none. The value is
 * parsed and serialised again, so the file holds only what the settings type knows. A temporary
 * file in the same folder is written, flushed and closed before it is linked to the final name.
 */
#include "core/backup/settings_restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/byte_streams.hpp"
#include "core/base/json_writer.hpp"
#include "core/base/random_uuid.hpp"
#include "core/delivery/kindle_settings.hpp"

namespace lekta {

namespace {

std::string not_saved(int error) { return "The Kindle settings could not be saved: " + os_error_text(error); }

}  // namespace

std::optional<std::string> restore_kindle_settings(const std::filesystem::path& folder, const nlohmann::json& kindle) {
    const std::filesystem::path path = folder / kKindleSettingsFileName;
    struct stat st {};
    // `lstat` does not follow links, so even a dangling symbolic link counts as existing settings.
    if (::lstat(path.c_str(), &st) == 0) return std::nullopt;  // this computer's settings win
    JsonWriter text;
    text.json(kindle);
    auto settings = parse_kindle_settings(text.text());
    if (!settings || *settings == KindleSettings{}) return std::nullopt;

    // Written beside it, flushed, and linked to the name only while the name is free.
    const std::filesystem::path temporary = folder / (".kindle-" + random_uuid_v4() + ".part");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return not_saved(errno);
    int error = 0;
    if (auto written = write_all(fd, serialize_kindle_settings(*settings)); !written) error = written.error().os_code;
    else if (::fsync(fd) != 0) error = errno;
    // Closing can report a late write error, but an earlier error is kept because it is the cause.
    if (::close(fd) != 0 && error == 0) error = errno;
    // `link` fails if the name exists, where `rename` would replace the file. EEXIST therefore
    // means that other settings came first, which is no problem to report.
    if (error == 0 && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) error = errno;
    ::unlink(temporary.c_str());
    if (error != 0) return not_saved(error);
    return std::nullopt;
}

}  // namespace lekta
