# Cross-building for 64-bit Windows with Debian's MinGW-w64, in its POSIX
# threads variant (package g++-mingw-w64-x86-64-posix): the default, win32
# one has no std::thread, std::mutex or std::async. Libraries and headers are
# looked for only under the MinGW root and whatever CMAKE_FIND_ROOT_PATH or
# CMAKE_PREFIX_PATH the caller adds, never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
# A prefix given in CMAKE_PREFIX_PATH (Allegro's install, say) is a root of
# its own: under the MinGW root alone it would be looked for in vain.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config, too, looks only under those roots. Not from a compiler check:
# that reads this file again without the caller's roots, and the environment
# it sets stays.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile)
  set(pkg_config_dirs)
  foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND pkg_config_dirs ${root}/lib/pkgconfig)
  endforeach()
  list(REMOVE_DUPLICATES pkg_config_dirs)
  string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
endif()
