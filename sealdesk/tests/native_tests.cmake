# The watermark rules natively, and the default profile's constant decoded by Python and read by xmllint.
find_program(SEALDESK_XMLLINT xmllint REQUIRED)
sealsuite_add_test(watermark_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watermark_rules_test.cpp LIBS sealdesk_watermark_rules)
add_test(NAME sealdesk_default_profile
         COMMAND ${SEALSUITE_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_default_profile.py
                 ${CMAKE_CURRENT_LIST_DIR}/../watermark_rules.cpp ${SEALDESK_XMLLINT})
