# The watermark windows in a process of their own: they start the protection library themselves.
sealsuite_add_gui_test(sealdesk_watermark_test
  SOURCES watermark_ui_test.cpp $<TARGET_OBJECTS:sealdesk_resources>
  LIBS sealdesk_ui)
if(SEALSUITE_64BIT)
  set_tests_properties(sealdesk_watermark_test PROPERTIES RESOURCE_LOCK sealdesk_windows)
endif()
