# Writes the two pages with their links to the maker's product and privacy
# pages, filled in from the maker's web domain setting, so that the links
# always name the domain the host's external-link rule allows.
cmake_minimum_required(VERSION 3.25)

foreach(var WEB OUT MAKER_WEB_DOMAIN)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "pages.cmake needs -D${var}")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")

file(MAKE_DIRECTORY "${OUT}/pages")
foreach(page popup.html members.html)
  file(READ "${WEB}/pages/${page}" text)
  # A page without the marker would ship a domain of its own.
  string(FIND "${text}" "@MAKER_WEB_DOMAIN@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pages.cmake: ${page} has no @MAKER_WEB_DOMAIN@")
  endif()
  string(REPLACE "@MAKER_WEB_DOMAIN@" "${MAKER_WEB_DOMAIN}" text "${text}")
  write_if_changed("${OUT}/pages/${page}" "${text}")
endforeach()
