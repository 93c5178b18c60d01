# Data that scripts write at build time (test fixtures, expected values, generated tables), and the
# paths through which test programs find it.

# sealsuite_add_fixtures(SCRIPT <script> OUTPUTS <file>... [ARGS <arg>...] [DEPENDS <file>...]
#                        [TARGET <name> [ALL]] COMMENT <text>)
# Runs a Python script that writes OUTPUTS. The script is given ARGS, by default the first output;
# the folders of the outputs exist before it runs. With TARGET, a target of that name waits for the
# outputs (built by default when ALL is given).
function(sealsuite_add_fixtures)
  cmake_parse_arguments(ARG "ALL" "TARGET;SCRIPT;COMMENT" "OUTPUTS;ARGS;DEPENDS" ${ARGN})
  if(NOT ARG_SCRIPT OR NOT ARG_OUTPUTS)
    message(FATAL_ERROR "sealsuite_add_fixtures: SCRIPT and OUTPUTS are required")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_SCRIPT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT DEFINED ARG_ARGS)
    list(GET ARG_OUTPUTS 0 ARG_ARGS)
  endif()
  set(folders "")
  foreach(output IN LISTS ARG_OUTPUTS)
    cmake_path(GET output PARENT_PATH folder)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  add_custom_command(
    OUTPUT ${ARG_OUTPUTS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folders}
    COMMAND ${SEALSUITE_PYTHON3} ${ARG_SCRIPT} ${ARG_ARGS}
    DEPENDS ${ARG_SCRIPT} ${ARG_DEPENDS}
    COMMENT "${ARG_COMMENT}")
  if(ARG_TARGET)
    if(ARG_ALL)
      add_custom_target(${ARG_TARGET} ALL DEPENDS ${ARG_OUTPUTS})
    else()
      add_custom_target(${ARG_TARGET} DEPENDS ${ARG_OUTPUTS})
    endif()
  endif()
endfunction()

# sealsuite_test_path(<variable> <host path>)
# A host path as a test program sees it: Windows test programs run under Wine, which shows the
# host's root as drive Z:.
function(sealsuite_test_path variable host_path)
  if(WIN32)
    set(${variable} "Z:${host_path}" PARENT_SCOPE)
  else()
    set(${variable} "${host_path}" PARENT_SCOPE)
  endif()
endfunction()
