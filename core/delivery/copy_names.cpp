/*
 * Tries lower-cased candidates against the names already given out: after "Dune.epub", the stem
 * "DUNE" with "epub" gets "DUNE (2).epub".
 */
#include "core/delivery/copy_names.hpp"

#include "core/base/unicode.hpp"

namespace lekta {

std::string CopyNames::take(std::string_view stem, std::string_view extension) {
    const std::string tail = "." + std::string(extension);
    std::string name = std::string(stem) + tail;
    for (int n = 2; used_.contains(unicode_lower(name)); ++n) name = std::string(stem) + " (" + std::to_string(n) + ")" + tail;
    used_.insert(unicode_lower(name));
    return name;
}

}  // namespace lekta
