# The wizard: main window, progress receiver, questionnaire step, message
# box, with the program's own images and dialog template linked in.
vorud_add_test(wizard_tests SERIAL SOURCES
  wizard/install_date_test.cpp
  wizard/main_wnd_test.cpp
  wizard/message_box_test.cpp
  wizard/progress_wnd_test.cpp
  wizard/wizard_test_support.cpp
  wizard/wizard_test_resources.rc
  LIBS vorud_wizard)
target_include_directories(wizard_tests PRIVATE "${VORUD_ARTWORK_DIR}" "${CMAKE_SOURCE_DIR}/src/resources")
set_property(SOURCE wizard/wizard_test_resources.rc APPEND PROPERTY OBJECT_DEPENDS
  "${VORUD_ARTWORK_RC}" ${VORUD_ARTWORK_PNGS} "${CMAKE_SOURCE_DIR}/src/resources/message_box.rc")
add_dependencies(wizard_tests artwork)

# The message box on its own, for the real-input test.
add_executable(message_box_probe wizard/programs/message_box_probe_main.cpp wizard/wizard_test_resources.rc)
target_link_options(message_box_probe PRIVATE -municode)
target_link_libraries(message_box_probe PRIVATE vorud_wizard)
target_include_directories(message_box_probe PRIVATE "${VORUD_ARTWORK_DIR}" "${CMAKE_SOURCE_DIR}/src/resources")
set_target_properties(message_box_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORUD_TEST_BIN}")
add_dependencies(message_box_probe artwork)
vorud_sign(message_box_probe)

# Real X input against the message box and the real Uninstall.exe with its
# wizard; it uses the display, so it runs alone.
add_test(NAME wizard_real_input
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/wizard/real_input.sh" "${CMAKE_BINARY_DIR}")
set_tests_properties(wizard_real_input PROPERTIES RUN_SERIAL TRUE TIMEOUT 400)

# The reference of each page at a display scale, drawn from the artwork the
# build renders at that scale, for the display-scale test.
add_executable(wizard_page_reference wizard/programs/page_reference_main.cpp wizard/wizard_test_resources.rc)
target_link_options(wizard_page_reference PRIVATE -municode)
target_link_libraries(wizard_page_reference PRIVATE layerui_programs vorud_wizard)
target_include_directories(wizard_page_reference PRIVATE "${VORUD_ARTWORK_DIR}" "${CMAKE_SOURCE_DIR}/src/resources")
set_target_properties(wizard_page_reference PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORUD_TEST_BIN}")
add_dependencies(wizard_page_reference artwork)
vorud_sign(wizard_page_reference)

# The screenshot measures of the display-scale test, on pictures drawn on the
# host (no Wine).
add_test(NAME image_check
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/wizard/image_check_test.sh")

# The real Uninstall.exe at 120, 144 and 192 DPI against 96: the window's
# size, the sharpness of its text, a whole uninstall by clicks at 144, and
# the pages against their references (wizard_page_reference). It changes the prefix's scale, which restarts the session's Wine,
# so it runs alone.
add_test(NAME wizard_display_scale
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/wizard/display_scale.sh" "${CMAKE_BINARY_DIR}")
set_tests_properties(wizard_display_scale PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
