# Deleting the product's files now or at the next start of Windows.

vorud_add_test(removal_tests SERIAL SOURCES
  engine/removal/file_removal_test.cpp
  engine/removal/links_test.cpp
  engine/removal/removal_test_support.cpp
  LIBS vorud_engine shlwapi)
add_dependencies(removal_tests hook_program_variants procs_assist)

# The links the link tests need, made in the prefix before the tests run.
add_test(NAME removal_links_setup
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/engine/removal/make_links.sh" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
set_tests_properties(removal_links_setup PROPERTIES FIXTURES_SETUP removal_links)
set_tests_properties(removal_tests PROPERTIES FIXTURES_REQUIRED removal_links)
