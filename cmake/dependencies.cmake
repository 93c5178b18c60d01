# The six outside libraries of the engine, as one set of targets for every configuration:
# Debian's -dev packages natively, the cached static builds of tools/build-windows-deps on Windows.
#   sealsuite::zlib sealsuite::png sealsuite::jpeg sealsuite::tiff sealsuite::lcms2 sealsuite::freetype
find_package(PkgConfig REQUIRED)
if(WIN32)
  # Programs link zlib into themselves; never an import library of a zlib DLL.
  set(ZLIB_USE_STATIC_LIBS ON)
  # A build folder first configured against another set of the cache (another revision of
  # tools/build-windows-deps) forgets what it found there, so that every library is found again.
  # pkg-config names the set by its real path, the others by the revision's link.
  get_filename_component(deps_real_prefix ${SEALSUITE_DEPS_PREFIX} REALPATH)
  get_cmake_property(cached_variables CACHE_VARIABLES)
  foreach(variable IN LISTS cached_variables)
    string(REPLACE "${SEALSUITE_DEPS_PREFIX}" "" elsewhere "${${variable}}")
    string(REPLACE "${deps_real_prefix}" "" elsewhere "${elsewhere}")
    string(FIND "${elsewhere}" "${SEALSUITE_DEPS_ROOT}/" at)
    if(at GREATER -1)
      unset(${variable} CACHE)
      set(forgot_dependencies TRUE)
    endif()
  endforeach()
  if(forgot_dependencies)
    unset(__pkg_config_checked_LCMS2 CACHE)
  endif()
endif()
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)

if(WIN32)
  if(NOT EXISTS ${SEALSUITE_DEPS_PREFIX}/sealsuite-deps.stamp)
    message(FATAL_ERROR "Windows dependencies missing in ${SEALSUITE_DEPS_PREFIX}; run tools/setup")
  endif()
  # pkg-config must see the cached builds only, never the build machine's own libraries.
  set(ENV{PKG_CONFIG_LIBDIR} ${SEALSUITE_DEPS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  # A static libtiff does not name what it links itself.
  set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)
  # Ours is built without its memory functions: the engine's TIFF module supplies them.
  set(SEALSUITE_LIBTIFF_NEEDS_MEMORY_FUNCTIONS ON)
  find_package(freetype CONFIG REQUIRED)
  set(sealsuite_freetype_target freetype)
else()
  find_package(Freetype REQUIRED)
  set(sealsuite_freetype_target Freetype::Freetype)
endif()
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)

foreach(pair zlib=ZLIB::ZLIB png=PNG::PNG jpeg=JPEG::JPEG tiff=TIFF::TIFF lcms2=PkgConfig::LCMS2
             freetype=${sealsuite_freetype_target})
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 target)
  add_library(sealsuite_dep_${name} INTERFACE)
  target_link_libraries(sealsuite_dep_${name} INTERFACE ${target})
  add_library(sealsuite::${name} ALIAS sealsuite_dep_${name})
endforeach()
