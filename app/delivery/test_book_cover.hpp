#pragma once

#include <string_view>

namespace lekta::app {

// The test book's cover: a JPEG of 800 by 1200 pixels packed into the program; its bytes live
// as long as the process.
std::string_view test_book_cover();

}  // namespace lekta::app
