# What "cmake --install" puts where:
#
#   <prefix>/bin              kobble, kobble-rmail, the tools and kobble-door
#                             (when built)
#   <system directory>        the sample system (forums, texts, menus, help,
#                             the password file, the loop script in bin/)
#   <static file>             the sample's static file, naming the system
#                             directory
#
# With the prefix /usr or /usr/local the system directory is /var/lib/kobble
# and the static file /etc/kobble.con, where kobble looks without KOBBLE.
# Any other prefix keeps everything under it: <prefix>/var/lib/kobble and
# <prefix>/etc/kobble.con. KOBBLE_SYSTEM_DIR and KOBBLE_STATIC_FILE choose
# other places. A system directory that already holds a password file, and
# a static file that already exists, are never overwritten: installing again
# updates the programs only.
set(KOBBLE_SYSTEM_DIR "" CACHE PATH "Where cmake --install puts the sample system (empty: from the prefix)")
set(KOBBLE_STATIC_FILE "" CACHE FILEPATH "Where cmake --install puts the static file (empty: from the prefix)")

foreach(program kobble kobble-rmail pwkeep acctup ltrpack packls spoolv KVRTAB kobble-door sysview kobble-who kobble-msg)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

install(CODE "
  set(KOBBLE_SAMPLE \"${CMAKE_SOURCE_DIR}/sample\")
  set(KOBBLE_SYSTEM_DIR \"${KOBBLE_SYSTEM_DIR}\")
  set(KOBBLE_STATIC_FILE \"${KOBBLE_STATIC_FILE}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install_sample.cmake\")
")
