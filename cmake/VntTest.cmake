# vnt_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... LABELS unit|tsan|e2e|system ...)
#
# Labels decide where CI runs a test:
#   unit    pure logic; also run in the address/undefined sanitizer build
#   tsan    threads; also run in the thread sanitizer build
#   system  needs real services (Xvfb, cupsd, processes) from the test scripts
find_package(GTest REQUIRED)

# VNT_TEST_LABELS (a list) builds and registers only the tests that carry one
# of them (the sanitizer builds need only their own tests); the others stay
# defined but out of the default build.
set(VNT_TEST_LABELS "" CACHE STRING "Build only tests with one of these labels")

function(vnt_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(VNT_TEST_LABELS)
    set(wanted FALSE)
    foreach(label ${T_LABELS})
      if(label IN_LIST VNT_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
  else()
    set(wanted TRUE)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VNT_TEST_OUTPUT_DIR})
  if(NOT wanted)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # Each test gets its own registry, so no test reads the user's settings.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-registry/${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VNT_OUTPUT_DIR=${VNT_OUTPUT_DIR};VNT_SOURCE_DIR=${PROJECT_SOURCE_DIR};VNT_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry/${name}")
endfunction()

# vnt_add_desktop_e2e(name script [TIMEOUT seconds] [VAR=value...]): a Node
# script of tests/e2e run against the program VntDesktop under a private X
# server (label system; 180 seconds unless TIMEOUT says otherwise).
function(vnt_add_desktop_e2e name script)
  cmake_parse_arguments(E "" "TIMEOUT" "" ${ARGN})
  find_program(VNT_NODE node)
  if(NOT VNT_NODE OR NOT TARGET VntDesktop)
    return()
  endif()
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 180)
  endif()
  add_test(NAME ${name} COMMAND ${VNT_NODE} ${PROJECT_SOURCE_DIR}/tests/e2e/${script})
  set_tests_properties(${name} PROPERTIES LABELS system TIMEOUT ${E_TIMEOUT}
    ENVIRONMENT "VNT_E2E_TARGET=desktop;VNT_DESKTOP=$<TARGET_FILE:VntDesktop>;VNT_SETTINGS_TOOL=$<TARGET_FILE:vnt_settings>;VNT_OUTPUT_DIR=${VNT_OUTPUT_DIR};${E_UNPARSED_ARGUMENTS}")
endfunction()
