// A probe of the layer rule (tests/layers/CMakeLists.txt).
#include "core/base/error.hpp"
