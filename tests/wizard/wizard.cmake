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
