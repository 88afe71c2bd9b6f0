# The layered UI toolkit: control tree, controls, drawing and windows, with
# the program's own images linked in.
vorud_add_test(layerui_tests SOURCES
  layerui/accessible_window_test.cpp
  layerui/control_tree_test.cpp
  layerui/controls_test.cpp
  layerui/drawing_test.cpp
  layerui/image_resample_test.cpp
  layerui/layer_window_test.cpp
  layerui/resources_test.cpp
  layerui/layerui_test_support.cpp
  layerui/layerui_test_resources.rc
  LIBS vorud_layerui)
target_include_directories(layerui_tests PRIVATE "${VORUD_ARTWORK_DIR}")
set_property(SOURCE layerui/layerui_test_resources.rc APPEND PROPERTY OBJECT_DEPENDS
  "${VORUD_ARTWORK_RC}" ${VORUD_ARTWORK_PNGS})
add_dependencies(layerui_tests artwork)

# Stand-alone programs: the gallery (run by hand or by the screenshot test),
# the probe the real-input test drives, and the drawing benchmark.
add_library(layerui_programs STATIC layerui/programs/program_support.cpp)
target_link_libraries(layerui_programs PUBLIC vorud_wizard vorud_layerui)
target_include_directories(layerui_programs PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/layerui/programs")
foreach(_program layer_gallery layer_input_probe layer_bench)
  add_executable(${_program} layerui/programs/${_program}_main.cpp layerui/layerui_test_resources.rc)
  target_link_options(${_program} PRIVATE -municode)
  target_link_libraries(${_program} PRIVATE layerui_programs)
  target_include_directories(${_program} PRIVATE "${VORUD_ARTWORK_DIR}")
  set_target_properties(${_program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORUD_TEST_BIN}")
  add_dependencies(${_program} artwork)
  vorud_sign(${_program})
endforeach()

# Real X input and a real compositor; both use the display, so they run alone.
add_test(NAME layerui_real_input
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/layerui/real_input.sh" "${CMAKE_BINARY_DIR}")
add_test(NAME layerui_gallery_screenshot
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/layerui/gallery_screenshot.sh" "${CMAKE_BINARY_DIR}")
set_tests_properties(layerui_real_input layerui_gallery_screenshot PROPERTIES RUN_SERIAL TRUE TIMEOUT 180)
