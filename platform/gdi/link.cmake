# GDI on cairo, pango (with HarfBuzz) and fontconfig; text documents written with zlib.
pkg_check_modules(VNT_GDI REQUIRED IMPORTED_TARGET cairo cairo-pdf pangocairo pangoft2 harfbuzz fontconfig zlib)
target_link_libraries(vntplatform PRIVATE PkgConfig::VNT_GDI)
