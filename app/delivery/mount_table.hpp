#pragma once

// Which mount table the e-reader commands read: /proc/mounts. Test runs (lekta-dispatch and a
// start with --automation) may name another one in LEKTA_TEST_PROC_MOUNTS; a normal start
// never reads that variable.

#include <filesystem>

namespace lekta::app {

// Lets LEKTA_TEST_PROC_MOUNTS name the table from now on.
void allow_test_mount_table();

// The table to read now.
std::filesystem::path mount_table_path();

}  // namespace lekta::app
