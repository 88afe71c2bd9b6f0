# Compiles through ccache when the machine has it, with the cache kept next to
# the dependency cache (VORUD_CACHE, default ~/.cache/vorud): a second build on
# the same machine, from a fresh clone elsewhere too, compiles only what
# changed. Paths under the source tree are hashed relative to it, so a clone
# in another folder finds the same entries.

find_program(VORUD_CCACHE ccache)
if(NOT VORUD_CCACHE)
  return()
endif()

if(DEFINED ENV{VORUD_CACHE} AND NOT "$ENV{VORUD_CACHE}" STREQUAL "")
  set(_cache "$ENV{VORUD_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_cache "$ENV{XDG_CACHE_HOME}/vorud")
else()
  set(_cache "$ENV{HOME}/.cache/vorud")
endif()

set(_launcher "${CMAKE_COMMAND}" -E env
  "CCACHE_DIR=${_cache}/ccache" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
  "CCACHE_MAXSIZE=2G" "${VORUD_CCACHE}")
set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
message(STATUS "Compiling through ${VORUD_CCACHE} (cache in ${_cache}/ccache)")
