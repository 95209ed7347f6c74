# The program's version text (four numbers) for the probe and platform texts.
target_compile_definitions(vntcore PRIVATE VNT_VERSION_TEXT="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
