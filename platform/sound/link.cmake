# Sound output through ALSA: its headers here; the library itself is opened
# at the first sound played (platform/lazylib.h).
pkg_check_modules(VNT_ALSA REQUIRED alsa)
target_include_directories(vntplatform SYSTEM PRIVATE ${VNT_ALSA_INCLUDE_DIRS})
target_link_libraries(vntplatform PRIVATE ${CMAKE_DL_LIBS})
