#pragma once

// Random identifiers for books and work folders.

#include <string>

namespace lekta {

// A fresh random version-4 UUID in its 36-character hyphenated lower-case form,
// "1b4e28ba-2fa1-41d2-883f-0016d3cca427", from OpenSSL's random generator.
std::string random_uuid_v4();

}  // namespace lekta
