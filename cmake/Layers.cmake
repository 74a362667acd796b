# Each layer is a library whose headers are reachable as "<layer>/<file>.h" only
# by targets that link it: the include root handed out is a folder holding one
# link to the layer's sources, so a lower layer cannot include a higher one.
function(qv_layer name)
  set(root "${CMAKE_BINARY_DIR}/layers/${name}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${name}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${name}" "${root}/${name}" SYMBOLIC)
  endif()
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${root}")
endfunction()
