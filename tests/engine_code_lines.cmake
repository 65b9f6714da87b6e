# Included by the tests that hold where the engine and the module may call the reader's functions
# (charged_decodes.cmake, metered_reads.cmake).
#
# engine_code_lines(<pattern> <exempt source> <out>): the lines of the engine's and the module's
# sources, <exempt source> left out, whose code (comments removed: comments may name anything)
# matches <pattern>, each written "<source>: <group 2 of the match>: <line>". A line holding a
# semicolon comes in pieces, each of them looked at.
function(engine_code_lines pattern exempt out)
  file(GLOB_RECURSE sources RELATIVE ${ROOT}
    ${ROOT}/tessik_validation/*.hpp ${ROOT}/tessik_validation/*.cpp
    ${ROOT}/tessik_python/*.hpp ${ROOT}/tessik_python/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "no engine sources found under ${ROOT}")
  endif()
  set(found "")
  foreach(source ${sources})
    if(source STREQUAL exempt)
      continue()
    endif()
    file(STRINGS ${ROOT}/${source} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "${pattern}")
        list(APPEND found "${source}: ${CMAKE_MATCH_2}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
