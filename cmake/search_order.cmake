# The window's libraries are linked to bind every symbol at load, so before main the dynamic
# loader resolves about 80,000 references of some 185 libraries, each by walking the program's
# search order (the program, its own needs in order, then theirs, breadth first) until a
# library defines the name. A few libraries that come late in that order are asked most: the
# speech voice that WebKit's speech synthesis links resolves 31,000 references to its own
# names from 67th place, the script engine 6,600 from 33rd. Naming them first among the
# program's needs puts them at the head of the order and takes about a third off the time
# before main (measured here: 175 ms to 125 ms).
#
# The names keep the order that they have in the plain search order, and a library is only
# listed when moving it changes no resolution: a name that two libraries define must resolve
# where it did. The test window_symbol_search_order compares every resolution of the window
# with a build without this list. Libraries that this system lacks are left out.
set(lekta_early_search_libraries
  libcrypto.so.3 libgio-2.0.so.0 libgobject-2.0.so.0 libglib-2.0.so.0 libstdc++.so.6 libepoxy.so.0
  libjavascriptcoregtk-4.1.so.0 libflite.so.1 libflite_cmu_time_awb.so.1 libasound.so.2 libyuv.so.0
  libdbus-1.so.3 libunistring.so.2 libgnutls.so.30 libnettle.so.8)

set(lekta_early_search_paths)
foreach(soname IN LISTS lekta_early_search_libraries)
  string(MAKE_C_IDENTIFIER "LEKTA_EARLY_${soname}" variable)
  find_library(${variable} NAMES "${soname}" NO_CACHE)
  if(${variable})
    list(APPEND lekta_early_search_paths "${${variable}}")
  endif()
endforeach()

# Puts the listed libraries first among the target's needs. Link options come before the
# objects and libraries on the command line, and --no-as-needed keeps a library that the
# program's own code does not call.
function(lekta_search_early target)
  if(lekta_early_search_paths)
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" ${lekta_early_search_paths}
      "LINKER:--pop-state")
  endif()
endfunction()
