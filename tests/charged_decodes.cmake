# Run as a test (cmake -DROOT=<source tree> -P charged_decodes.cmake): the engine and the module
# decode streams only through decoded_streams, which caps every decode by the room left in the
# validation's ledger and charges what it produced. A call of the reader's decoding functions
# anywhere else, or an include of the reader's filter header, would decode beside the ledger,
# and fails the test.
cmake_policy(SET CMP0007 NEW)

set(reader_decodes decode_stream decode_stream_prefix decode_filters decode_filters_prefix)
set(the_charged_decode tessik_validation/src/decoded_streams.cpp)

list(JOIN reader_decodes "|" names)
# A name of its own (not the tail of a longer one such as decode_content_stream) that is called,
# or whose address is taken.
set(use_pattern "(^|[^A-Za-z0-9_])(${names})[ \t]*[(,;)]")

set(problems "")
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/tessik_validation/*.hpp ${ROOT}/tessik_validation/*.cpp
  ${ROOT}/tessik_python/*.hpp ${ROOT}/tessik_python/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no engine sources found under ${ROOT}")
endif()
foreach(source ${sources})
  if(source STREQUAL the_charged_decode)
    continue()
  endif()
  # A line holding a semicolon comes in pieces, each of them looked at.
  file(STRINGS ${ROOT}/${source} lines)
  foreach(line IN LISTS lines)
    # Comments may name the reader's functions; code may not.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${use_pattern}")
      list(APPEND problems "${source}: decodes beside the ledger (${CMAKE_MATCH_2}): ${line}")
    elseif(code MATCHES "#include <tessik/pdf/filters.hpp>")
      list(APPEND problems "${source}: includes the reader's filters")
    endif()
  endforeach()
endforeach()

# The test must still see what it looks for: the charged decode calls the reader.
file(STRINGS ${ROOT}/${the_charged_decode} charged_lines REGEX "${use_pattern}")
if(NOT charged_lines)
  list(APPEND problems "${the_charged_decode} no longer calls the reader's decoding functions: update this test")
endif()

if(problems)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "streams decoded outside decoded_streams:\n  ${listed}")
endif()
