# Allegro 4 and AllegroGL on Windows, as the target PkgConfig::ALLEGROGL that
# pkg-config gives elsewhere. Allegro's own CMake writes .pc files only for
# Unix, so a Windows build of it usually has none: then the headers and
# libraries are looked for directly.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(ALLEGROGL QUIET IMPORTED_TARGET allegrogl)
endif()
if(ALLEGROGL_FOUND)
  return()
endif()

find_path(ALLEGROGL_INCLUDE_DIR alleggl.h)
find_library(ALLEGROGL_LIBRARY alleggl)
# alleg44 is the DLL's import library; a static Allegro is plain alleg.
find_library(ALLEGRO_LIBRARY NAMES alleg44 alleg)
if(NOT ALLEGROGL_INCLUDE_DIR OR NOT ALLEGROGL_LIBRARY OR NOT ALLEGRO_LIBRARY)
  message(FATAL_ERROR "Allegro 4 with AllegroGL not found (alleggl.h: ${ALLEGROGL_INCLUDE_DIR}, "
    "alleggl: ${ALLEGROGL_LIBRARY}, alleg: ${ALLEGRO_LIBRARY}); "
    "add its install prefix to CMAKE_PREFIX_PATH")
endif()
add_library(PkgConfig::ALLEGROGL INTERFACE IMPORTED)
target_include_directories(PkgConfig::ALLEGROGL INTERFACE ${ALLEGROGL_INCLUDE_DIR})
target_link_libraries(PkgConfig::ALLEGROGL INTERFACE
  ${ALLEGROGL_LIBRARY} ${ALLEGRO_LIBRARY} opengl32 glu32)
get_filename_component(allegro_name ${ALLEGRO_LIBRARY} NAME_WE)
if(NOT allegro_name MATCHES "alleg44$")
  # Linked in whole: the headers must not expect a DLL, and what the DLL
  # would have brought along is linked here.
  target_compile_definitions(PkgConfig::ALLEGROGL INTERFACE ALLEGRO_STATICLINK)
  target_link_libraries(PkgConfig::ALLEGROGL INTERFACE
    kernel32 user32 gdi32 comdlg32 ole32 dinput ddraw dxguid winmm dsound)
endif()
