# cmake -DSOURCE_DIR=… -P check_includes.cmake
# The include direction of the engine's folders: every header a source of
# velmora/ includes from velmora/ lies in its own folder or in one below it,
#   platform <- devices <- engine <- mp3 <- host,
# and within platform/ the back-ends (alsa, pulse, line_in, scripted) are
# included only by the back-end table (backends/); a back-end includes no
# other back-end and not the table.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers platform devices engine mp3 host)
set(backends alsa pulse line_in scripted)

# The layer of a path under velmora/ ("platform/alsa/x.h" -> platform), and
# the platform part ("alsa", "capture", "" for the platform folder itself).
function(place path layer_var part_var)
  string(REGEX MATCH "^([a-z0-9_]+)/(([a-z0-9_]+)/)?" _ "${path}")
  set(${layer_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${part_var} "${CMAKE_MATCH_3}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/velmora ${SOURCE_DIR}/velmora/*.h ${SOURCE_DIR}/velmora/*.cpp)
set(faults)
foreach(source IN LISTS sources)
  place(${source} layer part)
  list(FIND layers ${layer} rank)
  file(STRINGS ${SOURCE_DIR}/velmora/${source} lines REGEX "^#include \"velmora/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"velmora/([^\"]+)\".*" "\\1" included "${line}")
    place(${included} included_layer included_part)
    list(FIND layers ${included_layer} included_rank)
    if(included_rank GREATER rank)
      list(APPEND faults "${source} includes a higher layer: ${included}")
    endif()
    if(layer STREQUAL "platform" AND included_layer STREQUAL "platform" AND NOT part STREQUAL included_part)
      list(FIND backends "${included_part}" included_backend)
      list(FIND backends "${part}" own_backend)
      if(included_backend GREATER -1 AND NOT part STREQUAL "backends")
        list(APPEND faults "${source} includes a back-end outside the back-end table: ${included}")
      endif()
      if(included_part STREQUAL "backends" AND NOT own_backend EQUAL -1)
        list(APPEND faults "${source} (a back-end) includes the back-end table: ${included}")
      endif()
      if(included_part STREQUAL "backends" AND (part STREQUAL "capture" OR part STREQUAL ""))
        list(APPEND faults "${source} includes the back-end table from below it: ${included}")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the layering:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources include only their own layer and those below")
