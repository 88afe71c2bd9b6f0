# The product's traces outside its folder: shortcuts, registry keys, the
# Uninstall entry, autorun, the service and the stray uninstaller, and their
# restoration ("/K").
#
# Fixtures in ${VORUD_TEST_BIN}/service (ExeDir()\service when the tests run),
# GUI-subsystem programs like every fixture the tests start:
#   vorud_service.exe  a Windows service that stops when asked
#                      ("refuse-stop": one that never does)
#   big_version.exe    a program whose version resource is over 0x3FFF bytes
# The test program itself carries FILEVERSION 2,7,18,28 and stands in for the
# product's rudare.exe.

set(_cleanup_out "${VORUD_TEST_BIN}/service")

add_executable(cleanup_service WIN32 engine/fixtures/service/service.c)
target_link_options(cleanup_service PRIVATE -municode)
set_target_properties(cleanup_service PROPERTIES OUTPUT_NAME vorud_service RUNTIME_OUTPUT_DIRECTORY "${_cleanup_out}")
vorud_sign(cleanup_service)

string(REPEAT "x" 9000 _long_text)
set(_big_version_rc "${CMAKE_CURRENT_BINARY_DIR}/big_version.rc")
string(CONCAT _big_version_text
  "#include <winver.h>\n"
  "VS_VERSION_INFO VERSIONINFO\n FILEVERSION 1, 2, 3, 4\n PRODUCTVERSION 1, 2, 3, 4\nBEGIN\n"
  "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"080404b0\"\n    BEGIN\n"
  "      VALUE \"Comments\", \"${_long_text}\"\n"
  "    END\n  END\n"
  "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x0804, 1200\n  END\nEND\n")
# Written only when it changes, so the fixture is not rebuilt by every configure.
file(CONFIGURE OUTPUT "${_big_version_rc}" CONTENT "${_big_version_text}" @ONLY)
add_executable(cleanup_big_version WIN32 engine/cleanup/big_version.c "${_big_version_rc}")
set_target_properties(cleanup_big_version PROPERTIES OUTPUT_NAME big_version RUNTIME_OUTPUT_DIRECTORY "${_cleanup_out}")

vorud_add_test(cleanup_tests SERIAL SOURCES
  engine/cleanup/cleanup_test_support.cpp
  engine/cleanup/system_cleanup_test.cpp
  engine/cleanup/service_control_test.cpp
  engine/cleanup/autorun_test.cpp
  engine/cleanup/restore_test.cpp
  engine/cleanup/cleanup_version.rc
  LIBS vorud_engine taskschd)
add_dependencies(cleanup_tests cleanup_service cleanup_big_version)
