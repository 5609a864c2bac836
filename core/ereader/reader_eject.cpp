/*
 * Ejects a drive that is named by its mount path. eject_reader looks up the device that the mount
 * table gives for the path and passes it to udisksctl twice, and the unmount alone decides the
 * result.
 */
#include "core/ereader/reader_eject.hpp"

#include "core/base/child_process.hpp"
#include "core/ereader/reader_drives.hpp"

namespace lekta {

bool run_udisksctl(std::string_view device, std::string_view action) {
    ChildCommand command;
    command.program = "udisksctl";
    command.search_path = true;
    command.null_streams = true;
    command.arguments = {std::string(action), "--no-user-interaction", "-b", std::string(device)};
    ChildLimits limits;
    limits.time_limit = kNoTimeLimit;
    auto outcome = run_child(command, {}, limits);
    return outcome && outcome->exited_with_success();
}

std::expected<void, std::string> eject_reader(std::string_view drive, const std::filesystem::path& mount_table) {
    auto listed = find_reader_drive(drive, mount_table);
    if (!listed) return std::unexpected(std::move(listed.error()));
    const std::string failed(kEjectFailedText);
    // find_reader_drive gives only the path, so the table is read a second time for the device.
    // The drive may have gone between the two reads, in which case the loop finds nothing.
    auto readers = parse_proc_mounts(mount_table);
    if (!readers) return std::unexpected(failed);
    for (const MountedReader& reader : *readers) {
        if (!same_drive_path(reader.drive.path, *listed)) continue;
        if (!run_udisksctl(reader.device, "unmount")) return std::unexpected(failed);
        // The drive is already unmounted here, so the call succeeds whatever the power-off does.
        run_udisksctl(reader.device, "power-off");
        return {};
    }
    return std::unexpected(failed);
}

}  // namespace lekta
