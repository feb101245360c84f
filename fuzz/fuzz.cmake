# Included by the top-level CMakeLists.txt: the fuzz targets when asked for.
option(KOBBLE_FUZZ "Build the libFuzzer targets under fuzz/ (clang++ and KOBBLE_SANITIZE=ON)" OFF)
if(KOBBLE_FUZZ)
  add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz-build)
endif()
