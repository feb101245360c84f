# Helpers shared by the subsystem CMakeLists files.
#
# The program is built in layers, one static library each, from the ground
# up: platform, base, then accounts and line side by side (neither uses the
# other), term, programs, users, editor, sections, app. A layer links only
# the layers it stands on (and through them every lower one), never one
# above or beside it; there is no link group. Each layer is one folder named
# as the layer, whose CMakeLists.txt puts its files into the layer with
# kobble_sources().

# kobble_layer(<name> [<layers below>...]): the static library kobble_<name>,
# standing on the layers named (each a layer declared before it).
# Headers are included by their path from the top of the tree
# ("base/settings.h").
function(kobble_layer name)
  add_library(kobble_${name} STATIC)
  target_include_directories(kobble_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(below ${ARGN})
    if(NOT TARGET kobble_${below})
      message(FATAL_ERROR "kobble_layer(${name}): no layer ${below} below it")
    endif()
    target_link_libraries(kobble_${name} PUBLIC kobble_${below})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KOBBLE_LAYERS ${name})
  set_property(GLOBAL PROPERTY KOBBLE_BELOW_${name} "${ARGN}")
endfunction()

# kobble_sources(<layer> <sources...>): files of the layer; each must lie in
# the layer's folder (<layer>/ or a folder inside it), so that a file's
# folder says which layer it is in.
function(kobble_sources layer)
  if(NOT TARGET kobble_${layer})
    message(FATAL_ERROR "kobble_sources(${layer}): no such layer")
  endif()
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(NOT rel MATCHES "^${layer}/")
      message(FATAL_ERROR "kobble_sources(${layer}): ${rel} is not in the folder ${layer}/; "
        "a file of the layer ${layer} lives in ${layer}/")
    endif()
  endforeach()
  target_sources(kobble_${layer} PRIVATE ${ARGN})
endfunction()

# kobble_check_layers(): one small program per layer that takes in every
# object of the layer's library (whole archive) and links against the
# layers it stands on only. A call from a layer into one above it, or into
# a sibling beside it, is then an undefined symbol and the build fails,
# whatever the program happens to use.
function(kobble_check_layers)
  get_property(layers GLOBAL PROPERTY KOBBLE_LAYERS)
  foreach(name ${layers})
    get_property(below GLOBAL PROPERTY KOBBLE_BELOW_${name})
    add_executable(layer_check_${name} ${CMAKE_SOURCE_DIR}/cmake/layer_check.cpp)
    target_link_libraries(layer_check_${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kobble_${name}>")
    foreach(lower ${below})
      target_link_libraries(layer_check_${name} PRIVATE kobble_${lower})
    endforeach()
    set_target_properties(layer_check_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_check)
  endforeach()
endfunction()

# kobble_link_all(<target>): link the top layer and through it every other
# (benchmarks and programs that run the whole system).
function(kobble_link_all target)
  target_link_libraries(${target} PRIVATE kobble_app)
endfunction()

# kobble_link_static(<target>): the program linked whole (-static), so that
# the loader has nothing to find and relocate when a call starts it; not in
# the sanitizer build. The link also writes the search table of the unwind
# information (--eh-frame-hdr) and leaves out the start files' registration
# of it (app/unwind_tables.cpp): the unwinder sorts registered information
# at the first throw, and every call ends with one.
function(kobble_link_static target)
  if(KOBBLE_SANITIZE)
    return()
  endif()
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/app/unwind_tables.cpp)
  target_link_options(${target} PRIVATE -static -Wl,--eh-frame-hdr
    -Wl,--wrap=__register_frame_info -Wl,--wrap=__deregister_frame_info)
  # Where LLVM's linker is installed, the functions a start-up runs up to
  # the login prompt (cmake/startup.order, made by
  # bench/scale/startup_order.sh) are laid out side by side: the start-up
  # then touches a few pages of code instead of pages all over the program.
  # A name that no longer exists is passed over.
  find_program(KOBBLE_LLD ld.lld)
  if(KOBBLE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld
      -Wl,--symbol-ordering-file=${CMAKE_SOURCE_DIR}/cmake/startup.order -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/startup.order)
  endif()
endfunction()
