# Windows. Debian's framework takes zlib, libjpeg and libpng from the system
# instead of its own bundled copies, so against it the program links our
# static MinGW builds of them (scripts/windows-deps.sh); the framework's own
# release bundles them. The program's own resource file (version resource and
# manifest) replaces the one the framework generates.
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_graphics/image_formats/jpglib")
    set(ZLIB_USE_STATIC_LIBS ON)  # not the import library of zlib1.dll
    find_package(ZLIB REQUIRED)
    find_package(JPEG REQUIRED)
    find_package(PNG REQUIRED)
    target_link_libraries(Orvantel PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endif()

get_target_property(standaloneSources Orvantel_Standalone SOURCES)
list(FILTER standaloneSources EXCLUDE REGEX "/resources\\.rc$")
set_target_properties(Orvantel_Standalone PROPERTIES SOURCES "${standaloneSources}")
target_sources(Orvantel_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/app/windows/Orvantel.rc)
# The resource compiler finds the manifest the resource file names through the include path.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/app/windows/Orvantel.rc
    APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/app/windows)
# Visual Studio's linker would embed a manifest of its own next to ours.
if(MSVC)
    target_link_options(Orvantel_Standalone PRIVATE /MANIFEST:NO)
endif()
