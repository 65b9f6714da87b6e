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

include(${CMAKE_CURRENT_LIST_DIR}/engine_code_lines.cmake)
engine_code_lines("${use_pattern}" ${the_charged_decode} decodes)
engine_code_lines("(#include <tessik/pdf/(filters)[.]hpp>)" ${the_charged_decode} includes)
set(problems "")
foreach(found IN LISTS decodes)
  list(APPEND problems "decodes beside the ledger: ${found}")
endforeach()
foreach(found IN LISTS includes)
  list(APPEND problems "includes the reader's filters: ${found}")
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
