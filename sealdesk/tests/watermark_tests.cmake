# The watermark windows in a process of their own: they start the protection library themselves.
sealsuite_add_gui_test(sealdesk_watermark_test DISPLAY 2
  SOURCES watermark_ui_test.cpp $<TARGET_OBJECTS:sealdesk_resources>
  LIBS sealdesk_ui)
