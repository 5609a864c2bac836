#pragma once

#include <filesystem>
#include <optional>

namespace lekta::app {

// Finds calibre's calibre-debug: $LEKTA_CALIBRE_DEBUG alone when set; otherwise the usual
// install places, then each $PATH entry (an empty entry is the current folder). A candidate
// counts when it names a regular file, following symbolic links. The answer is absolute: a
// relative one is taken against the current folder.
std::optional<std::filesystem::path> find_calibre_debug();

}  // namespace lekta::app
