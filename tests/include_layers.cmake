# Run as a test (cmake -DROOT=<source tree> -P include_layers.cmake): inside the engine library,
# data flows one way, so a folder may include only its own headers and those of the folders
# below it. A folder that includes a higher one fails the test, and so does an allowed edge that
# is no longer there, so that the list below only shrinks. The reader library (tessik_pdf) may
# include only its own headers.
#
# The order, lowest first: the leaf headers and sources at the top of include/tessik and src,
# then one folder per subsystem. Headers of the reader library (tessik_pdf) lie below them all.
set(layers leaf metadata intake content fonts structure engine)

# The upward edges that remain, as "<file under include/tessik or src>: <included header>".
set(allowed)

set(library ${ROOT}/tessik_validation)

# The layer of a path relative to include/tessik or src (a file at the top is a leaf); empty
# when the folder is not in the order.
function(layer_of relative out)
  if(relative MATCHES "^([^/]+)/")
    set(folder ${CMAKE_MATCH_1})
  else()
    set(folder leaf)
  endif()
  list(FIND layers ${folder} rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(problems "")
set(seen "")
file(GLOB_RECURSE sources RELATIVE ${library}
  ${library}/include/tessik/*.hpp ${library}/src/*.hpp ${library}/src/*.cpp)
foreach(source ${sources})
  string(REGEX REPLACE "^(include/tessik|src)/" "" relative "${source}")
  layer_of("${relative}" own)
  if(own EQUAL -1)
    list(APPEND problems "${source}: its folder is not in the layer order of include_layers.cmake")
    continue()
  endif()
  file(STRINGS ${library}/${source} includes REGEX "^#include [<\"]")
  foreach(line ${includes})
    if(line MATCHES "^#include \"([^\"]+)\"")
      # Quoted includes name private headers next to the source.
      if(CMAKE_MATCH_1 MATCHES "/")
        list(APPEND problems "${source}: include ${CMAKE_MATCH_1} as <tessik/...>")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^#include <(tessik/([^>]+))>")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    set(inside ${CMAKE_MATCH_2})
    if(NOT EXISTS ${library}/include/${header})
      if(NOT EXISTS ${ROOT}/tessik_pdf/include/${header})
        list(APPEND problems "${source}: ${header} is in neither library")
      endif()
      continue()
    endif()
    layer_of("${inside}" included)
    if(included EQUAL -1)
      list(APPEND problems "${source}: ${header} is in a folder outside the layer order")
    elseif(included GREATER own)
      set(edge "${relative}: ${header}")
      list(FIND allowed "${edge}" listed)
      if(listed EQUAL -1)
        list(GET layers ${own} lower)
        list(GET layers ${included} higher)
        list(APPEND problems "${source}: ${lower} includes ${header} of ${higher}")
      else()
        list(APPEND seen "${edge}")
      endif()
    endif()
  endforeach()
endforeach()

# The reader library lies below the engine altogether: it includes none of the engine's headers.
file(GLOB_RECURSE reader_sources RELATIVE ${ROOT}
  ${ROOT}/tessik_pdf/include/*.hpp ${ROOT}/tessik_pdf/src/*.hpp ${ROOT}/tessik_pdf/src/*.cpp)
foreach(source ${reader_sources})
  file(STRINGS ${ROOT}/${source} includes REGEX "^#include <tessik/")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include <(tessik/[^>]+)>.*" "\\1" header "${line}")
    if(NOT EXISTS ${ROOT}/tessik_pdf/include/${header})
      list(APPEND problems "${source}: the reader includes ${header}, which is not its own")
    endif()
  endforeach()
endforeach()

foreach(edge ${allowed})
  list(FIND seen "${edge}" found)
  if(found EQUAL -1)
    list(APPEND problems "allowed edge no longer present, remove it from include_layers.cmake: ${edge}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " listed)
  list(JOIN layers " < " order)
  message(FATAL_ERROR "includes against the layer order (${order}):\n  ${listed}")
endif()
