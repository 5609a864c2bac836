/*
 * Patches settings by way of their JSON form.
 */
#include "settings.hpp"

namespace lekta::test_server {

Settings patched(const Settings& settings, const nlohmann::json& patch) {
    nlohmann::json merged = settings;
    // A null in the patch removes the member, so reading back gives it its default.
    merged.merge_patch(patch);
    return merged.get<Settings>();
}

}  // namespace lekta::test_server
