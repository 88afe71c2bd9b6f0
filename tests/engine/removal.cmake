# Deleting the product's files now or at the next start of Windows.

vorud_add_test(removal_tests SERIAL SOURCES
  engine/removal/file_removal_test.cpp
  engine/removal/links_test.cpp
  engine/removal/redirection_test.cpp
  engine/removal/removal_test_support.cpp
  engine/hooks/hooks_test_support.cpp
  LIBS vorud_engine shlwapi)
add_dependencies(removal_tests hook_program_variants hook_text_variants hook_uninst_variants procs_product)

# The links the link tests need (the removal's, and the logger's in the
# base and start-up tests), made in the prefix before the tests run.
add_test(NAME removal_links_setup
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/engine/removal/make_links.sh" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
set_tests_properties(removal_links_setup PROPERTIES FIXTURES_SETUP removal_links)
set_tests_properties(removal_tests base_tests startup_tests PROPERTIES FIXTURES_REQUIRED removal_links)

# The removal benchmark (./vorud bench): not a test, a figure to compare.
# It drives the real main window, so it links the wizard and its images.
add_executable(removal_bench engine/removal/removal_bench.cpp wizard/wizard_test_resources.rc)
target_link_libraries(removal_bench PRIVATE vorud_engine layerui_programs psapi)
target_link_options(removal_bench PRIVATE -municode)
target_include_directories(removal_bench PRIVATE "${VORUD_ARTWORK_DIR}" "${CMAKE_SOURCE_DIR}/src/resources"
  "${CMAKE_SOURCE_DIR}/tests")
add_dependencies(removal_bench artwork)
set_target_properties(removal_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORUD_TEST_BIN}")
vorud_sign(removal_bench)
