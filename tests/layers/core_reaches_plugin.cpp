// A probe of the layer rule (tests/layers/CMakeLists.txt).
#include "plugin/plugin.hpp"
