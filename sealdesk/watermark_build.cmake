# The watermark windows: their window-free rules (built and tested natively too), their classes in
# sealdesk_ui and their resource script inside sealdesk.rc.
if(NOT TARGET sealdesk_watermark_rules)
  add_library(sealdesk_watermark_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/watermark_rules.cpp)
  target_include_directories(sealdesk_watermark_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(sealdesk_watermark_rules PRIVATE sealsuite_warnings)
endif()
if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/native_tests.cmake)
  return()
endif()

target_sources(sealdesk_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/watermark_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watermark_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watermark_popup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watermark_setting_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watermark_text.cpp)
target_link_libraries(sealdesk_ui PUBLIC sealdesk_watermark_rules shell32)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/resources/sealdesk.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/resources/watermarks.rc ${CMAKE_CURRENT_LIST_DIR}/resources/watermark_ids.h)
