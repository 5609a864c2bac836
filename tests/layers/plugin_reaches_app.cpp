// A probe of the layer rule (tests/layers/CMakeLists.txt).
#include "app/dispatch/command_table.hpp"
