# Every program starts on any x86 processor with SSE2: code built for a higher instruction set may
# run only after the processor check chose it. For each target that builds a file with such a
# flag, isa-objects/check_isa_objects.py reads the target's objects and fails the build on an
# initializer section or a weak or COMDAT code definition in one built with the flag.
set(SEALSUITE_ISA_FLAG_REGEX
    "(^|;| )-m(sse3|ssse3|sse4|avx|fma|f16c|bmi|lzcnt|popcnt|aes|pclmul|sha|xop|vaes|gfni|amx)|-march=")

function(sealsuite_target_has_isa_flags target result)
  get_target_property(options ${target} COMPILE_OPTIONS)
  set(found OFF)
  if(options AND "${options}" MATCHES "${SEALSUITE_ISA_FLAG_REGEX}")
    set(found ON)
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(found OR source MATCHES "\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    foreach(property COMPILE_OPTIONS COMPILE_FLAGS)
      get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
      if(value AND "${value}" MATCHES "${SEALSUITE_ISA_FLAG_REGEX}")
        set(found ON)
      endif()
    endforeach()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(sealsuite_check_isa_objects directory)
  # The sanitizers give every object a constructor of their own that registers its globals: the
  # check concerns the configurations that are delivered.
  if(SEALSUITE_SANITIZE OR SEALSUITE_FUZZ)
    return()
  endif()
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    sealsuite_target_has_isa_flags(${target} has_isa)
    if(has_isa)
      # A stamp per target: the check runs again whenever one of the target's objects changes.
      set(stamp ${CMAKE_BINARY_DIR}/isa-objects/${target}.checked)
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${SEALSUITE_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/isa-objects/check_isa_objects.py
                --objdump ${CMAKE_OBJDUMP}
                --compile-commands ${CMAKE_BINARY_DIR}/compile_commands.json
                $<TARGET_OBJECTS:${target}>
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS $<TARGET_OBJECTS:${target}>
                ${CMAKE_SOURCE_DIR}/cmake/isa-objects/check_isa_objects.py
        COMMENT "Checking the instruction-set objects of ${target}"
        COMMAND_EXPAND_LISTS VERBATIM)
      add_custom_target(${target}_isa_objects ALL DEPENDS ${stamp})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    sealsuite_check_isa_objects(${subdirectory})
  endforeach()
endfunction()
