/*
 * Chooses the mount table path at each call: kProcMounts, unless allow_test_mount_table has set
 * the flag, which nothing here clears, and the variable is set and not empty.
 */
#include "app/delivery/mount_table.hpp"

#include <atomic>
#include <cstdlib>

#include "core/ereader/reader_drives.hpp"

namespace lekta::app {

namespace {

std::atomic<bool> test_table_allowed{false};

}  // namespace

void allow_test_mount_table() { test_table_allowed = true; }

std::filesystem::path mount_table_path() {
    if (test_table_allowed) {
        const char* table = std::getenv("LEKTA_TEST_PROC_MOUNTS");
        if (table && *table) return table;
    }
    return std::filesystem::path(kProcMounts);
}

}  // namespace lekta::app
