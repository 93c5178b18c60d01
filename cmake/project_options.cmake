# Compiler, linker and output settings shared by every target of the tree.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Programs, DLLs and test programs share one folder so that Windows finds each DLL beside its user.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SEALSUITE_64BIT ON)
else()
  set(SEALSUITE_64BIT OFF)
endif()

# Test oracles and fixture scripts run on the system Python, where Debian's python3-* packages live.
find_program(SEALSUITE_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT SEALSUITE_PYTHON3)
  find_program(SEALSUITE_PYTHON3 python3 REQUIRED)
endif()

option(SEALSUITE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Warning flags for the project's own targets (third-party code keeps its own).
add_library(sealsuite_warnings INTERFACE)
target_compile_options(sealsuite_warnings INTERFACE -Wall -Wextra)

if(WIN32)
  # Each Windows program needs only Windows' own DLLs and its outside library.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # The programs run on Windows XP or later: at the XP level the headers leave out every later
  # function, so none creeps in unnoticed. A target that needs more raises its own level.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501
                          WINVER=0x0501)
  # The MinGW thread library imports GetTickCount64 (Vista); every program and DLL gets our import
  # pointer for it instead, which falls back to GetTickCount on XP.
  add_library(sealsuite_windows_runtime OBJECT ${CMAKE_CURRENT_LIST_DIR}/windows-runtime/tick_count_xp.c)
  function(sealsuite_link_windows_runtime directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:sealsuite_windows_runtime>)
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
      sealsuite_link_windows_runtime(${subdirectory})
    endforeach()
  endfunction()
  # A folder whose code needs a later Windows raises the level for its own targets.
  function(sealsuite_windows_level level)
    get_directory_property(definitions COMPILE_DEFINITIONS)
    list(TRANSFORM definitions REPLACE "^(_WIN32_WINNT|WINVER)=.*" "\\1=${level}")
    set_directory_properties(PROPERTIES COMPILE_DEFINITIONS "${definitions}")
  endfunction()
  # 64-bit Windows programs run for real under Wine, each build folder with a Wine prefix of its own.
  if(SEALSUITE_64BIT AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_SOURCE_DIR}/tools/wine-run --prefix ${CMAKE_BINARY_DIR}/wineprefix)
  endif()
endif()

# The fuzz configuration (clang): every library instrumented for libFuzzer's coverage, and any
# undefined behaviour stops the run as a crash would.
option(SEALSUITE_FUZZ "Instrument everything for libFuzzer with AddressSanitizer and UBSan (clang)" OFF)
if(SEALSUITE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SEALSUITE_FUZZ needs clang: use the fuzz preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(SEALSUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where starting a test program is dear (Wine, sanitizers), each program runs once for all its cases
# and ctest still lists, reports and selects every case by name: tools/gtest-batch files the cases of
# one run and each case's test reads its own back.
if((WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR) OR SEALSUITE_SANITIZE)
  set(SEALSUITE_TEST_BATCH ON)
else()
  set(SEALSUITE_TEST_BATCH OFF)
endif()

# sealsuite_test_program(<name> [OPTIMIZED])
# What every GoogleTest program shares: GoogleTest, the warnings, and GoogleTest's header compiled
# once per configuration (parsing it took a large part of every test file's compile). Test code is
# compiled without optimisation, which makes most test programs build in two thirds of the time;
# an OPTIMIZED program, whose own code does heavy work (models, large buffers), keeps the
# configuration's flags and a precompiled header made the same way. The code under test keeps its
# own flags either way. The 32-bit configuration builds the deliverables only: its test programs
# could never run.
function(sealsuite_test_program name)
  cmake_parse_arguments(ARG "OPTIMIZED" "" "" ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main sealsuite_warnings)
  if(ARG_OPTIMIZED)
    set(pch sealsuite_gtest_pch_optimized)
  else()
    set(pch sealsuite_gtest_pch)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(NOT TARGET ${pch})
    add_executable(${pch} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/gtest_pch.cpp)
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gtest_main sealsuite_warnings)
    if(NOT ARG_OPTIMIZED)
      target_compile_options(${pch} PRIVATE -O0)
    endif()
    target_precompile_headers(${pch} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
  if(WIN32 AND NOT SEALSUITE_64BIT)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# sealsuite_add_test(<name> [OPTIMIZED] SOURCES ... [LIBS ...])
# A GoogleTest program registered with ctest; on Windows targets ctest runs it through Wine.
function(sealsuite_add_test name)
  cmake_parse_arguments(ARG "OPTIMIZED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_OPTIMIZED)
    sealsuite_test_program(${name} OPTIMIZED)
  else()
    sealsuite_test_program(${name})
  endif()
  if(WIN32 AND NOT SEALSUITE_64BIT)
    return()
  endif()
  if(NOT SEALSUITE_TEST_BATCH)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT 300)
    return()
  endif()
  set(batch ${CMAKE_SOURCE_DIR}/tools/gtest-batch --results ${CMAKE_CURRENT_BINARY_DIR}/${name}.results)
  set(launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(NOT WIN32)
    set(launcher "")
  endif()
  # The program's one run is the fixture that every case's test requires.
  add_test(NAME ${name} COMMAND ${batch} --run ${launcher} -- $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${name}.batch TIMEOUT 1800)
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${batch} ${launcher} --)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED ${name}.batch)
endfunction()
