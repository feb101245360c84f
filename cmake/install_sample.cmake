# Run by "cmake --install" (see install.cmake): the sample system and its
# static file, with every path the sample names (/var/lib/kobble) pointed
# at the place they are installed to.
#
# An install script runs with no policies set, and the sample's binary
# files (archives in the file areas) would make CMake warn about the old
# rules for reading variables: take the rules of the CMake the build needs.
cmake_policy(VERSION 3.24)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(system_default "/var/lib/kobble")
  set(static_default "/etc/kobble.con")
else()
  set(system_default "${CMAKE_INSTALL_PREFIX}/var/lib/kobble")
  set(static_default "${CMAKE_INSTALL_PREFIX}/etc/kobble.con")
endif()
if(NOT KOBBLE_SYSTEM_DIR)
  set(KOBBLE_SYSTEM_DIR "${system_default}")
endif()
if(NOT KOBBLE_STATIC_FILE)
  set(KOBBLE_STATIC_FILE "${static_default}")
endif()
set(system "$ENV{DESTDIR}${KOBBLE_SYSTEM_DIR}")
set(static "$ENV{DESTDIR}${KOBBLE_STATIC_FILE}")

# The sample names its home /var/lib/kobble and its static file
# /var/lib/kobble/static (the loop script's default).
function(point_at_install file)
  file(READ "${file}" text)
  string(FIND "${text}" "/var/lib/kobble" at)
  if(at EQUAL -1)
    return()
  endif()
  string(REPLACE "/var/lib/kobble/static" "${KOBBLE_STATIC_FILE}" text "${text}")
  string(REPLACE "/var/lib/kobble" "${KOBBLE_SYSTEM_DIR}" text "${text}")
  file(WRITE "${file}" "${text}")
endfunction()

if(EXISTS "${system}/admin/password")
  message(STATUS "Kept the system in ${system} (it has a password file)")
else()
  message(STATUS "Installing the sample system: ${system}")
  file(MAKE_DIRECTORY "${system}")
  file(COPY "${KOBBLE_SAMPLE}/" DESTINATION "${system}" PATTERN "static" EXCLUDE)
  # Every text file of the sample (the binary password file and index
  # name no paths).
  file(GLOB_RECURSE files "${system}/*")
  foreach(file ${files})
    if(NOT file MATCHES "/admin/")
      point_at_install("${file}")
    endif()
  endforeach()
endif()

if(EXISTS "${static}")
  message(STATUS "Kept the static file ${static}")
else()
  message(STATUS "Installing the static file: ${static}")
  get_filename_component(static_dir "${static}" DIRECTORY)
  file(MAKE_DIRECTORY "${static_dir}")
  configure_file("${KOBBLE_SAMPLE}/static" "${static}" COPYONLY)
  point_at_install("${static}")
endif()
