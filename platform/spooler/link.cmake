# The print spooler layer sits on libcups.
find_package(Cups REQUIRED)
target_link_libraries(vntplatform PRIVATE Cups::Cups)
