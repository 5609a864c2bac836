/*
 * Checks how the device's name is chosen from the texts of two files, machine-info first, then
 * hostname, then the fixed name "linux". Each case writes its own pair of files and passes their
 * paths to device_name, so the machine running the test has no influence.
 */
#include "app/account/device_name.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "../support/temp_folder.hpp"

namespace lekta::app {
namespace {

TEST(DeviceName, FromMachineInfoThenHostnameThenLinux) {
    const struct {
        std::optional<std::string> machine_info;
        std::optional<std::string> hostname;
        std::string name;
    } cases[] = {
        {"PRETTY_HOSTNAME=\"Ann's  laptop \"\n", "host\n", "Ann's  laptop "},
        {"PRETTY_HOSTNAME=Desk\n", "host\n", "Desk"},
        {"CHASSIS=laptop\r\nPRETTY_HOSTNAME=Desk\r\nDEPLOYMENT=x\r\n", "host\n", "Desk"},
        {"PRETTY_HOSTNAME=\"  a  \"", std::nullopt, "  a  "},
        {"PRETTY_HOSTNAME=  a  ", std::nullopt, "a"},
        {"PRETTY_HOSTNAME=\"\"Desk\"\"\"", std::nullopt, "Desk"},
        {"PRETTY_HOSTNAME=\"a \\\"b\\\"\"", std::nullopt, "a \\\"b\\"},
        {"PRETTY_HOSTNAME=\tDesk\t\r", std::nullopt, "Desk"},
        // An empty value falls through, also when a later line has one.
        {"PRETTY_HOSTNAME=\nPRETTY_HOSTNAME=Later\n", "host\n", "host"},
        {"PRETTY_HOSTNAME=\"\"\nPRETTY_HOSTNAME=Later\n", "host\n", "host"},
        // Only the exact prefix at the start of a line counts.
        {" PRETTY_HOSTNAME=Desk\n", "host\n", "host"},
        {"pretty_hostname=Desk\n", "host\n", "host"},
        {"PRETTY_HOSTNAME =Desk\n", "host\n", "host"},
        {"# PRETTY_HOSTNAME=Desk\nPRETTY_HOSTNAME=Real\n", "host\n", "Real"},
        // Not UTF-8: as if missing.
        {"PRETTY_HOSTNAME=\xFF\n", "host\n", "host"},
        {std::nullopt, "  host.example \n", "host.example"},
        {std::nullopt, " \n\t", "linux"},
        {"", "", "linux"},
        {std::nullopt, std::nullopt, "linux"},
    };
    for (const auto& [machine_info, hostname, name] : cases) {
        testing::TempFolder folder;
        auto write = [&](const char* file, const std::optional<std::string>& text) {
            // No text leaves the file out altogether, while an empty text makes an empty file;
            // both must fall through to the next source.
            if (!text) return;
            std::ofstream(folder / file, std::ios::binary) << *text;
        };
        write("machine-info", machine_info);
        write("hostname", hostname);
        EXPECT_EQ(device_name(folder / "machine-info", folder / "hostname"), name)
            << machine_info.value_or("(none)") << " / " << hostname.value_or("(none)");
    }
}

}  // namespace
}  // namespace lekta::app
