# Delay-loaded system DLLs. A program that runs elevated from a folder a
# user may write to must not let the loader look for its DLLs there: the
# entry point first restricts the search to System32, and every DLL that is
# not a Known DLL (which always comes from System32) must therefore be
# loaded after that, at its first call, not at the program's start.
#
#   vorud_delay_load(TARGET LIST_FILE)
#
# LIST_FILE names, one DLL per line, the functions TARGET calls in it. For
# each DLL a delay-load import library of those functions is made (by
# tools/delay-import-lib.sh, from the toolchain's own import library, when
# the build is configured) and takes the place of the ordinary one: its
# folder, one of TARGET's own, comes first in TARGET's library search, so
# every "-lNAME" of TARGET and of the libraries it links finds it; a DLL not
# in LIST_FILE is imported as usual. (The delay-load helper itself comes with
# the toolchain's runtime library, which every program links.)
find_program(VORUD_DLLTOOL NAMES "${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool" REQUIRED)

function(vorud_delay_load target list_file)
  set(dir "${CMAKE_BINARY_DIR}/delayload/${target}")
  set(script "${CMAKE_SOURCE_DIR}/tools/delay-import-lib.sh")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}" "${script}")
  file(STRINGS "${list_file}" lines REGEX "^[A-Za-z0-9_]")
  set(libraries)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words name)
    execute_process(
      COMMAND bash "${script}" "${CMAKE_C_COMPILER}" "${CMAKE_NM}" "${CMAKE_AR}" "${VORUD_DLLTOOL}"
              "${name}" "${dir}" ${words}
      OUTPUT_VARIABLE stubs OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Could not make the delay-load import library of ${name}.dll")
    endif()
    string(REPLACE "\n" ";" stubs "${stubs}")
    foreach(stub IN LISTS stubs)
      target_link_options(${target} PRIVATE "LINKER:-u,${stub}")
    endforeach()
    list(APPEND libraries "${dir}/lib${name}.a")
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libraries})
  target_link_directories(${target} BEFORE PRIVATE "${dir}")
endfunction()
