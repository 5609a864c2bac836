#include "app/update/updater.hpp"

// Build settings, given by CMake to this file only.
#ifndef LEKTA_UPDATE_ENDPOINT
#error "LEKTA_UPDATE_ENDPOINT must be defined by the build"
#endif
#ifndef LEKTA_UPDATE_PUBKEY
#error "LEKTA_UPDATE_PUBKEY must be defined by the build"
#endif

namespace lekta::app {

UpdaterSettings UpdaterSettings::configured() {
    UpdaterSettings settings;
    settings.endpoint = LEKTA_UPDATE_ENDPOINT;
    settings.public_key = LEKTA_UPDATE_PUBKEY;
    return settings;
}

}  // namespace lekta::app
