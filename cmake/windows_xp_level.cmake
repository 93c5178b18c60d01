# Every delivered program and DLL must start on Windows XP: a test reads their import tables and
# fails on any function not on the reviewed list of what XP offers (cmake/windows-imports).
set(sealsuite_delivered docseal sealdesk sealcore tkcore envelope_crypto envelope_ms_crypto)
foreach(tool image office optimize watermark headfoot)
  if(SEALSUITE_64BIT)
    list(APPEND sealsuite_delivered tk${tool}64)
  else()
    list(APPEND sealsuite_delivered tk${tool})
  endif()
endforeach()
set(sealsuite_delivered_files "")
foreach(target IN LISTS sealsuite_delivered)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "windows_imports: no target ${target} to check")
  endif()
  list(APPEND sealsuite_delivered_files $<TARGET_FILE:${target}>)
endforeach()
add_test(NAME windows_xp_imports
         COMMAND ${SEALSUITE_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/windows-imports/check_imports.py
                 --objdump ${CMAKE_OBJDUMP}
                 --allow ${CMAKE_CURRENT_LIST_DIR}/windows-imports/xp_imports.txt
                 ${sealsuite_delivered_files})

# The XP fallback of the runtime's GetTickCount64 (windows-runtime/tick_count_xp.c).
sealsuite_add_test(windows_tick_count_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows-runtime/tests/tick_count_test.cpp)
