# The predefined CMap texts of data/cmaps are assembled into the engine by
# src/fonts/predefined_cmaps.cpp. Each directory whose targets compile that file calls this function,
# so that the file learns where the texts are and is re-assembled when one of them changes.
set(TESSIK_PREDEFINED_CMAP_DIR ${CMAKE_CURRENT_LIST_DIR}/data/cmaps)
set(TESSIK_PREDEFINED_CMAP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/src/fonts/predefined_cmaps.cpp)

function(tessik_embed_predefined_cmaps)
  file(GLOB texts CONFIGURE_DEPENDS ${TESSIK_PREDEFINED_CMAP_DIR}/*-* ${TESSIK_PREDEFINED_CMAP_DIR}/H
       ${TESSIK_PREDEFINED_CMAP_DIR}/V)
  set_property(SOURCE ${TESSIK_PREDEFINED_CMAP_SOURCE} APPEND PROPERTY OBJECT_DEPENDS ${texts})
  set_property(SOURCE ${TESSIK_PREDEFINED_CMAP_SOURCE} APPEND PROPERTY
               COMPILE_DEFINITIONS TESSIK_PREDEFINED_CMAP_DIR="${TESSIK_PREDEFINED_CMAP_DIR}")
endfunction()
