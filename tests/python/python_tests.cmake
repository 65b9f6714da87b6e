# The Python package's unittest suite, run by the project's CPython 3.14 when CMake was given
# one (scripts/test does that); without it there is nothing to run.
if(NOT TESSIK_PYTHON)
  return()
endif()

# A hook module for the tests alone: report objects built from a fixed engine report.
add_library(tessik_python_testing MODULE ${CMAKE_CURRENT_LIST_DIR}/report_hook.cpp)
set_target_properties(tessik_python_testing PROPERTIES
  OUTPUT_NAME _tessik_testing
  PREFIX ""
  SUFFIX "${TESSIK_PYTHON_EXT_SUFFIX}"
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/python_hook)
target_link_libraries(tessik_python_testing PRIVATE tessik_python_objects)
target_link_options(tessik_python_testing PRIVATE -Wl,--exclude-libs,ALL)

# A libcrypto.so.3 without libcrypto's functions, in a directory of its own: preloaded into a
# child interpreter, it shows what validation does when libcrypto cannot be used.
add_library(tessik_missing_libcrypto SHARED ${CMAKE_CURRENT_LIST_DIR}/missing_libcrypto.cpp)
set_target_properties(tessik_missing_libcrypto PROPERTIES
  OUTPUT_NAME crypto
  SOVERSION 3
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/missing_libcrypto)

# A library of stand-ins for C functions that fail on demand, in a directory of its own, to be
# preloaded into a child interpreter.
function(tessik_failing_library name)
  add_library(tessik_${name} SHARED ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp)
  set_target_properties(tessik_${name} PROPERTIES
    OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
  target_link_libraries(tessik_${name} PRIVATE ${CMAKE_DL_LIBS})
endfunction()

# A pthread_create that fails on demand: shows what a validation on a small stack does when its
# helper thread cannot be started.
tessik_failing_library(failing_thread_start)
# An allocator that runs out of memory on demand: shows what a validation does when memory runs
# out all at once.
tessik_failing_library(failing_allocations)

set(TESSIK_PYTHON_TEST_ENV
  # The package from the source tree, the extension module from the build tree: the very module
  # that scripts/run builds and runs, made by the same target with the same link.
  "PYTHONPATH=${PROJECT_SOURCE_DIR}/python:${CMAKE_BINARY_DIR}/tessik_python:${CMAKE_CURRENT_BINARY_DIR}/python_hook"
  # No byte code next to the sources. (A cache prefix would also ignore the standard
  # library's compiled files and compile it all again into every build tree.)
  "PYTHONDONTWRITEBYTECODE=1"
  "TESSIK_MISSING_LIBCRYPTO=$<TARGET_FILE:tessik_missing_libcrypto>"
  "TESSIK_FAILING_THREAD_START=$<TARGET_FILE:tessik_failing_thread_start>"
  "TESSIK_FAILING_ALLOCATIONS=$<TARGET_FILE:tessik_failing_allocations>")

if(TESSIK_SANITIZE)
  # The interpreter is not instrumented, so the sanitizer runtimes have to be preloaded for an
  # instrumented extension module to load at all. CPython keeps some allocations for the life
  # of the process on purpose: those are no leaks worth reporting.
  set(preload "")
  foreach(runtime libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT IS_ABSOLUTE "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} is")
    endif()
    list(APPEND preload "${path}")
  endforeach()
  list(JOIN preload ":" preload)
  list(APPEND TESSIK_PYTHON_TEST_ENV "LD_PRELOAD=${preload}" "ASAN_OPTIONS=detect_leaks=0")
endif()

# One test per module, named python.<module>, so that `ctest -R python.test_functions` runs one.
# A module whose tests all pass but some skipped themselves counts as skipped for CTest, as a
# GoogleTest skip does.
file(GLOB python_test_modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
foreach(module_path ${python_test_modules})
  get_filename_component(module ${module_path} NAME)
  get_filename_component(name ${module_path} NAME_WE)
  add_test(NAME python.${name}
    COMMAND ${TESSIK_PYTHON} -m unittest discover -s ${CMAKE_CURRENT_LIST_DIR} -t ${CMAKE_CURRENT_LIST_DIR}
            -p ${module}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(python.${name} PROPERTIES
    ENVIRONMENT "${TESSIK_PYTHON_TEST_ENV}"
    SKIP_REGULAR_EXPRESSION "OK \\([^)]*skipped="
    LABELS python)
endforeach()
