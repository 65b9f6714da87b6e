# Run as a test (cmake -DROOT=<source tree> -P metered_reads.cmake): the engine and the module read
# only documents that charge the validation's work meter. They load documents in one place, which
# meters every document it loads (pdf::Document::meter_reads with the ledger's meter), so every
# object they then find or resolve is charged. A load of the reader anywhere else, or a call that
# changes a document's meter, would read beside the meter, and fails the test.
cmake_policy(SET CMP0007 NEW)

set(the_metered_load tessik_validation/src/intake/validation_preparation.cpp)
# pdf::load_document called or named (its address taken), or meter_reads called.
set(use_pattern "(^|[^A-Za-z0-9_])(pdf::load_document|meter_reads)[ \t]*[(,;)]")

set(problems "")
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/tessik_validation/*.hpp ${ROOT}/tessik_validation/*.cpp
  ${ROOT}/tessik_python/*.hpp ${ROOT}/tessik_python/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no engine sources found under ${ROOT}")
endif()
foreach(source ${sources})
  if(source STREQUAL the_metered_load)
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines)
  foreach(line IN LISTS lines)
    # Comments may name the reader's functions; code may not.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${use_pattern}")
      list(APPEND problems "${source}: reads beside the work meter (${CMAKE_MATCH_2}): ${line}")
    endif()
  endforeach()
endforeach()

# The test must still see what it looks for: the metered load loads and meters.
file(STRINGS ${ROOT}/${the_metered_load} loads REGEX "pdf::load_document[ \t]*[(]")
file(STRINGS ${ROOT}/${the_metered_load} meters REGEX "meter_reads[ \t]*[(]&work[.]read_meter[(][)][)]")
if(NOT loads OR NOT meters)
  list(APPEND problems "${the_metered_load} no longer loads and meters the documents: update this test")
endif()

if(problems)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "documents read beside the work meter:\n  ${listed}")
endif()
