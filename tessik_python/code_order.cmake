# tessik_order_module_code(TARGET ORDER_FILE): links the shared module TARGET with the sections
# that ORDER_FILE lists (one a line, "#" starts a comment) first in its .text, in that order.
#
# The GNU linker of Debian 12 has no option for it (gold has one, but cannot pack the relative
# relocations that keep the import short), so the module is linked with a full linker script: the
# linker's default one for a shared object linked as the module is (printed by --verbose), with
# the list put at the start of .text. Where that script cannot be had or has no .text as
# expected, the module is linked as before.
function(tessik_order_module_code target order_file)
  set(probe_options -shared -nostdlib -x c++ /dev/null -o ${CMAKE_CURRENT_BINARY_DIR}/code_order_probe.so)
  if(TESSIK_LINKER_PACKS_RELOCATIONS)
    # Decides whether the default script has the packed relocations' section.
    list(APPEND probe_options -Wl,-z,pack-relative-relocs)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${probe_options} -Wl,--verbose
                  OUTPUT_VARIABLE linker_output ERROR_QUIET RESULT_VARIABLE failed)
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/code_order_probe.so)
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" found "${linker_output}")
  set(default_script "${CMAKE_MATCH_1}")
  set(code_start "\n  .text           :\n  {\n")
  string(FIND "${default_script}" "${code_start}" at)
  if(failed OR at EQUAL -1)
    message(STATUS "The linker's default script was not found: ${target}'s code is not ordered")
    return()
  endif()

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${order_file})
  file(STRINGS ${order_file} sections REGEX "^[^#]")
  list(TRANSFORM sections PREPEND "    *(")
  list(TRANSFORM sections APPEND ")\n")
  list(JOIN sections "" listed)
  string(REPLACE "${code_start}" "${code_start}${listed}" script "${default_script}")
  set(script_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_code_order.ld)
  # Written only when its text changes, so that a new configure run does not link the module again.
  file(CONFIGURE OUTPUT ${script_file} CONTENT "${script}\n" @ONLY)
  target_link_options(${target} PRIVATE -Wl,-T,${script_file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script_file})
endfunction()
