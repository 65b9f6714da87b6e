# Run as a test (cmake -DROOT=<source tree> -P metered_reads.cmake): the engine and the module read
# only documents that charge the validation's work meter. They load documents in one place, which
# meters every document it loads (pdf::Document::meter_reads with the ledger's meter), so every
# object they then find or resolve is charged. A load of the reader anywhere else, or a call that
# changes a document's meter, would read beside the meter, and fails the test.
cmake_policy(SET CMP0007 NEW)

set(the_metered_load tessik_validation/src/intake/validation_preparation.cpp)
# pdf::load_document called or named (its address taken), or meter_reads called.
set(use_pattern "(^|[^A-Za-z0-9_])(pdf::load_document|meter_reads)[ \t]*[(,;)]")

include(${CMAKE_CURRENT_LIST_DIR}/engine_code_lines.cmake)
engine_code_lines("${use_pattern}" ${the_metered_load} reads)
set(problems "")
foreach(found IN LISTS reads)
  list(APPEND problems "reads beside the work meter: ${found}")
endforeach()

# The test must still see what it looks for: the metered load loads and meters.
file(STRINGS ${ROOT}/${the_metered_load} loads REGEX "pdf::load_document[ \t]*[(]")
file(STRINGS ${ROOT}/${the_metered_load} meters REGEX "meter_reads[ \t]*[(]work[.]read_meter[(][)][)]")
if(NOT loads OR NOT meters)
  list(APPEND problems "${the_metered_load} no longer loads and meters the documents: update this test")
endif()

if(problems)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "documents read beside the work meter:\n  ${listed}")
endif()
