# Writes the three texts made from the shim, the validation module and the
# workflow controller:
#   scripts/background.js  the controller in its extension form: a line that loads
#                          the validation module, then the controller text;
#   bridge.js              the validation module, then the shim function with the
#                          background text inside it, run against local stand-ins;
#   official-bridge.js     bridge.js inside the spaced official-origin guard. The host
#                          puts it, unchanged, into the official window's init script.
# The settings (official origin, local-page scheme) and the compact copy of the
# built-in routes (${OUT}/routes.compact.json, made by qv-embed from
# data/routes.json) are written into the texts here, so each has one source.
cmake_minimum_required(VERSION 3.25)

foreach(var WEB OUT OFFICIAL_ORIGIN LOCAL_SCHEME)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "bridge.cmake needs -D${var}")
  endif()
endforeach()

file(READ "${WEB}/scripts/validation.js" validation)
file(READ "${WEB}/scripts/workflow-controller.js" controller)
file(READ "${WEB}/bridge.js" shim)
file(READ "${OUT}/routes.compact.json" routes)

# Each marker must stand exactly once in its text, so a renamed or doubled one
# fails the build instead of shipping a half-filled script.
function(fill text_var marker value)
  set(text "${${text_var}}")
  string(LENGTH "${marker}" marker_length)
  string(FIND "${text}" "${marker}" first)
  string(FIND "${text}" "${marker}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "bridge.cmake: ${marker} must appear exactly once")
  endif()
  string(SUBSTRING "${text}" 0 ${first} before)
  math(EXPR after_start "${first} + ${marker_length}")
  string(SUBSTRING "${text}" ${after_start} -1 after)
  set(${text_var} "${before}${value}${after}" PARENT_SCOPE)
endfunction()

fill(controller "@OFFICIAL_ORIGIN@" "${OFFICIAL_ORIGIN}")
set(background "importScripts('/scripts/validation.js');\n${controller}")

fill(shim "@OFFICIAL_ORIGIN@" "${OFFICIAL_ORIGIN}")
fill(shim "@LOCAL_SCHEME@" "${LOCAL_SCHEME}")
fill(shim "@BUILTIN_ROUTES@" "${routes}")
fill(shim "// @WORKFLOW_CONTROLLER@\n" "${background}")
set(bridge "${validation}${shim}")

set(official_bridge
  "if (window.top === window && location.origin === '${OFFICIAL_ORIGIN}') {\n${bridge}\n}")

include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
write_if_changed("${OUT}/scripts/background.js" "${background}")
write_if_changed("${OUT}/bridge.js" "${bridge}")
write_if_changed("${OUT}/official-bridge.js" "${official_bridge}")
