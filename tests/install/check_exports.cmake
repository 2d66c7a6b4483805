# cmake -DNM=… -DLIBRARY=… -DEXPECTED=… -P check_exports.cmake
# The dynamic symbols libvelmora.so defines, demangled, against the list kept
# in the tree: the public host interface and nothing else. A change to the
# public interface changes the list with it.
foreach(var NM LIBRARY EXPECTED)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
# "address type name": the name may hold spaces and semicolons.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)

file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
list(REMOVE_DUPLICATES expected)
list(SORT expected)

set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
if(extra OR missing)
  list(JOIN extra "\n  " extra_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "libvelmora.so exports differ from ${EXPECTED}\n"
    "exported but not listed:\n  ${extra_text}\nlisted but not exported:\n  ${missing_text}")
endif()
list(LENGTH exported count)
message(STATUS "libvelmora.so exports the ${count} listed symbols")
