# VNT_FUZZ=ON (clang only): the libFuzzer targets of tests/fuzz, with every
# library they link built under the fuzzer's coverage and AddressSanitizer +
# UndefinedBehaviorSanitizer. The program and the unit tests stay out of this
# build; scripts/fuzz.sh builds the target vnt_fuzz, which pulls in only what
# the fuzz targets link.
option(VNT_FUZZ "Build the libFuzzer targets only (clang)" OFF)
if(VNT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VNT_FUZZ needs clang (CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(VNT_BUILD_PROGRAM OFF CACHE BOOL "" FORCE)
  set(VNT_BUILD_TESTS OFF CACHE BOOL "" FORCE)
endif()
