# Shared part of the MinGW-w64 toolchain files; SEALSUITE_MINGW_TRIPLET is set by the caller.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${SEALSUITE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEALSUITE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${SEALSUITE_MINGW_TRIPLET}-windres)

# Windows dependencies are built by tools/build-windows-deps into a cache outside the checkout.
if(DEFINED ENV{SEALSUITE_DEPS_DIR})
  set(SEALSUITE_DEPS_ROOT $ENV{SEALSUITE_DEPS_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(SEALSUITE_DEPS_ROOT $ENV{XDG_CACHE_HOME}/sealsuite-deps)
else()
  set(SEALSUITE_DEPS_ROOT $ENV{HOME}/.cache/sealsuite-deps)
endif()
# The set built by this checkout's own revision of the script: checkouts of different revisions
# share the cache without reading each other's libraries.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../tools/build-windows-deps SEALSUITE_DEPS_REVISION
     REGEX "^readonly SCRIPT_REVISION=[0-9]+$")
string(REGEX REPLACE "^.*=" "" SEALSUITE_DEPS_REVISION "${SEALSUITE_DEPS_REVISION}")
set(SEALSUITE_DEPS_PREFIX
    ${SEALSUITE_DEPS_ROOT}/rev${SEALSUITE_DEPS_REVISION}/${SEALSUITE_MINGW_TRIPLET})

# The cached static builds come first: the MinGW sysroot may hold import libraries of DLL builds.
set(CMAKE_FIND_ROOT_PATH ${SEALSUITE_DEPS_PREFIX} /usr/${SEALSUITE_MINGW_TRIPLET})
set(CMAKE_PREFIX_PATH ${SEALSUITE_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
