# vnt_add_assembly(target OUTPUT file.dll SOURCES a.cs ...): a .NET library
# assembly built with Mono's C# compiler (mcs). Without mcs on the machine no
# target is defined: callers test if(TARGET ...) and skip what needs it.
include_guard(GLOBAL)
find_program(VNT_MCS mcs)
if(NOT VNT_MCS)
  message(STATUS "mcs not found: the .NET assemblies and their tests are not built")
endif()

function(vnt_add_assembly target)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES" ${ARGN})
  if(NOT VNT_MCS)
    return()
  endif()
  get_filename_component(folder ${A_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${VNT_MCS} -nologo -target:library -warnaserror+ -out:${A_OUTPUT} ${A_SOURCES}
    DEPENDS ${A_SOURCES}
    COMMENT "Building the .NET assembly ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${A_OUTPUT})
endfunction()
