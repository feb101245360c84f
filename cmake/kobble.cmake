# Helpers shared by the subsystem CMakeLists files.

# kobble_library(<name> <sources...>): the static library kobble_<name>.
# Headers are included by their path from the top of the tree
# ("core/settings.h").
function(kobble_library name)
  add_library(kobble_${name} STATIC ${ARGN})
  target_include_directories(kobble_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KOBBLE_LIBRARIES kobble_${name})
endfunction()

# kobble_link_all(<target>): link every subsystem library declared so far,
# as one group, since the subsystems of the BBS call one another.
function(kobble_link_all target)
  get_property(libs GLOBAL PROPERTY KOBBLE_LIBRARIES)
  list(JOIN libs "," joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  if(TARGET crypt_lib)
    target_link_libraries(${target} PRIVATE crypt_lib)
  endif()
endfunction()
