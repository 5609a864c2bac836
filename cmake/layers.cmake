# Each layer sees only its own headers and those of the layers below it. A layer's
# headers are reached as <layer/...> through a folder in the build tree that holds a
# link to that layer alone, so an include of a higher layer does not compile.
function(lekta_layer_include_dir out layer source_dir)
  set(dir "${CMAKE_BINARY_DIR}/include/${layer}")
  file(MAKE_DIRECTORY "${dir}")
  if(NOT EXISTS "${dir}/${layer}")
    file(CREATE_LINK "${source_dir}" "${dir}/${layer}" SYMBOLIC)
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Sources of a layer's subsystem folders (each folder's own files, not deeper ones).
function(lekta_sources out dir)
  set(all)
  foreach(folder ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS "${dir}/${folder}/*.cpp")
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
