// A probe of the layer rule (tests/layers/CMakeLists.txt).
#include "app/shell/run.hpp"
