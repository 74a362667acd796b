# engine.js, the built-in flow: the start wrapper's head, the seven parts in
# the order they install (each needs the ones before it), a line holding only
# ";" between two parts, and the wrapper's tail. Every part ends its last line,
# so the separator always stands on a line of its own.
set(parts
  scripts/helpers.js
  scripts/steps/route.js
  scripts/steps/agreements.js
  scripts/steps/itinerary.js
  scripts/steps/people.js
  scripts/steps/index.js
  scripts/content.js)

function(read_piece path out)
  if(NOT EXISTS "${WEB}/${path}")
    message(FATAL_ERROR "engine.js: ${path} is missing")
  endif()
  # CMake would end the text at a NUL without a word; and the host could not
  # hand a flow holding one to the official window (it refuses downloaded ones).
  file(READ "${WEB}/${path}" hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(FIND bytes "00" nul)
  if(NOT nul EQUAL -1)
    message(FATAL_ERROR "engine.js: ${path} holds a NUL byte (at offset ${nul})")
  endif()
  file(READ "${WEB}/${path}" text)
  string(LENGTH "${text}" length)
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    string(SUBSTRING "${text}" ${last} 1 tail)
    if(NOT tail STREQUAL "\n")
      string(APPEND text "\n")
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_piece(flow/start-head.js engine)
set(first TRUE)
foreach(part IN LISTS parts)
  if(NOT first)
    string(APPEND engine ";\n")
  endif()
  set(first FALSE)
  read_piece(${part} text)
  string(APPEND engine "${text}")
endforeach()
read_piece(flow/start-tail.js text)
string(APPEND engine "${text}")
file(WRITE "${OUT}/engine.js.tmp" "${engine}")
file(RENAME "${OUT}/engine.js.tmp" "${OUT}/engine.js")
