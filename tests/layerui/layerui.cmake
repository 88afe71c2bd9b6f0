# The layered UI toolkit: control tree, controls, drawing and windows, with
# the program's own images linked in.
vorud_add_test(layerui_tests SOURCES
  layerui/control_tree_test.cpp
  layerui/controls_test.cpp
  layerui/drawing_test.cpp
  layerui/layer_window_test.cpp
  layerui/resources_test.cpp
  layerui/layerui_test_support.cpp
  layerui/layerui_test_resources.rc
  LIBS vorud_layerui)
target_include_directories(layerui_tests PRIVATE "${VORUD_ARTWORK_DIR}")
set_property(SOURCE layerui/layerui_test_resources.rc APPEND PROPERTY OBJECT_DEPENDS
  "${VORUD_ARTWORK_RC}" ${VORUD_ARTWORK_PNGS})
add_dependencies(layerui_tests artwork)
