#pragma once

#include <filesystem>

namespace lekta::app {

// The library folder: $LEKTA_LIBRARY when set and not empty; else "lekta" in the per-user data
// folder ($XDG_DATA_HOME when absolute, else ~/.local/share); else the current folder.
// Reads the environment on every call and creates the folder (errors ignored: the first real
// use reports them).
std::filesystem::path library_dir();

}  // namespace lekta::app
