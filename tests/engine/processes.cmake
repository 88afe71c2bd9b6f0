# Process termination and the desktop wallpaper.
#
# Fixtures in ${VORUD_TEST_BIN}/procs (ExeDir()\procs when the tests run):
#   procs_product.exe    the product's programs (quit / stay / load modes),
#                        copied by the tests into their install folders
#   procs_product64.exe  the same as a 64-bit program, in both builds
#   Assist.dll           the product's support library

set(_procs_out "${VORUD_TEST_BIN}/procs")

# GUI-subsystem programs, like every fixture the tests start: Wine gives a
# console program a console host of its own, which outlives a fixture that is
# ended right after its start and then shows in the process scans of later
# tests.
add_executable(procs_product WIN32 engine/fixtures/processes/product.c)
target_include_directories(procs_product PRIVATE engine/fixtures)
target_link_options(procs_product PRIVATE -municode)
set_target_properties(procs_product PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${_procs_out}")
vorud_sign(procs_product)

# The shipped 32-bit program must recognise and end the product's 64-bit
# programs too. The x64 build makes that fixture like the others; the x86
# build compiles it with the toolchain's 64-bit compiler.
if(VORUD_ARCH STREQUAL "x64")
  add_executable(procs_product64 WIN32 engine/fixtures/processes/product.c)
  target_include_directories(procs_product64 PRIVATE engine/fixtures)
  target_link_options(procs_product64 PRIVATE -municode)
  set_target_properties(procs_product64 PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${_procs_out}")
else()
  find_program(VORUD_X64_C_COMPILER x86_64-w64-mingw32-gcc-posix REQUIRED)
  set(_product64_source "${CMAKE_CURRENT_SOURCE_DIR}/engine/fixtures/processes/product.c")
  add_custom_command(OUTPUT "${_procs_out}/procs_product64.exe"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_procs_out}"
    COMMAND "${VORUD_X64_C_COMPILER}" -Os -s -static -mwindows -municode -DUNICODE -D_UNICODE
            "-I${CMAKE_CURRENT_SOURCE_DIR}/engine/fixtures" -o "${_procs_out}/procs_product64.exe"
            "${_product64_source}"
    DEPENDS "${_product64_source}" "${CMAKE_CURRENT_SOURCE_DIR}/engine/fixtures/record.h"
    VERBATIM)
  add_custom_target(procs_product64 ALL DEPENDS "${_procs_out}/procs_product64.exe")
endif()

add_library(procs_assist SHARED engine/fixtures/processes/assist.c)
set_target_properties(procs_assist PROPERTIES
  OUTPUT_NAME Assist PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${_procs_out}"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/procs_lib")
vorud_sign(procs_assist)

vorud_add_test(processes_tests SERIAL SOURCES
  engine/processes/process_kill_test.cpp
  LIBS vorud_engine psapi)
add_dependencies(processes_tests procs_product procs_product64 procs_assist)

vorud_add_test(wallpaper_tests SERIAL SOURCES
  engine/processes/wallpaper_test.cpp
  LIBS vorud_engine)
