# GDI on cairo, pango (with HarfBuzz) and fontconfig.
pkg_check_modules(VNT_GDI REQUIRED IMPORTED_TARGET cairo cairo-pdf pangocairo pangoft2 harfbuzz fontconfig)
target_link_libraries(vntplatform PRIVATE PkgConfig::VNT_GDI)
