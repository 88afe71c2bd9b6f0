# The UI images: SVG sources and one palette under src/resources/artwork,
# rendered to PNG at build time by tools/artwork/make-artwork.sh and
# recompressed losslessly by zopflipng into ${VORUD_ARTWORK_DIR}, with
# ${VORUD_ARTWORK_RC} naming each file under its resource id for windres.
# The target `artwork` makes them. The recompressed files are cached next to
# the dependency cache (VORUD_CACHE, default ~/.cache/vorud), in artwork/.

find_program(VORUD_RSVG_CONVERT rsvg-convert REQUIRED)
# ImageMagick's own convert, for the opaque images the renderer writes
# without alpha and to decode the recompressed ones for their check; other
# programs may stand in for it earlier on the PATH.
find_program(VORUD_IM_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(VORUD_ZOPFLIPNG zopflipng REQUIRED)

if(DEFINED ENV{VORUD_CACHE} AND NOT "$ENV{VORUD_CACHE}" STREQUAL "")
  set(_artwork_cache "$ENV{VORUD_CACHE}/artwork")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_artwork_cache "$ENV{XDG_CACHE_HOME}/vorud/artwork")
else()
  set(_artwork_cache "$ENV{HOME}/.cache/vorud/artwork")
endif()

set(VORUD_ARTWORK_DIR "${CMAKE_BINARY_DIR}/artwork")
set(VORUD_ARTWORK_RC "${VORUD_ARTWORK_DIR}/artwork.rc")

set(_artwork_src "${CMAKE_SOURCE_DIR}/src/resources/artwork")
set(_artwork_script "${CMAKE_SOURCE_DIR}/tools/artwork/make-artwork.sh")

# The script holds the list of images; reconfigure when it changes.
execute_process(
  COMMAND bash "${_artwork_script}" --list
  OUTPUT_VARIABLE _artwork_ids
  RESULT_VARIABLE _artwork_result)
if(NOT _artwork_result EQUAL 0)
  message(FATAL_ERROR "Listing the UI images failed (tools/artwork/make-artwork.sh --list).")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_artwork_script}")
string(REGEX REPLACE "\n$" "" _artwork_ids "${_artwork_ids}")
string(REPLACE "\n" ";" _artwork_ids "${_artwork_ids}")

set(VORUD_ARTWORK_PNGS "")
foreach(_id IN LISTS _artwork_ids)
  list(APPEND VORUD_ARTWORK_PNGS "${VORUD_ARTWORK_DIR}/${_id}.png")
endforeach()

file(GLOB _artwork_svgs CONFIGURE_DEPENDS "${_artwork_src}/*.svg")

add_custom_command(
  OUTPUT "${VORUD_ARTWORK_RC}" ${VORUD_ARTWORK_PNGS}
  COMMAND "${CMAKE_COMMAND}" -E env
          "RSVG_CONVERT=${VORUD_RSVG_CONVERT}" "CONVERT=${VORUD_IM_CONVERT}"
          "ZOPFLIPNG=${VORUD_ZOPFLIPNG}" "ARTWORK_CACHE=${_artwork_cache}"
          bash "${_artwork_script}" "${VORUD_ARTWORK_DIR}"
  DEPENDS ${_artwork_svgs} "${_artwork_src}/palette.txt" "${_artwork_script}"
  COMMENT "Rendering and recompressing the UI images"
  VERBATIM)
add_custom_target(artwork DEPENDS "${VORUD_ARTWORK_RC}")

# Reference images for the tests of drawing above 100 %: the images the wizard
# and the message box show, the spinner's fifty frames included, rendered
# straight from the sources at 120, 144 and 192 DPI (125, 150 and 200 %) into
# ${VORUD_ARTWORK_REF_DIR}/<dpi>/<id>.png, under their 100 % ids. The program
# draws these images from their 2x resources scaled down; the tests compare
# its result with these. Not recompressed: the three take 7 to 13 seconds on
# two cores, and only after a source, the palette or the script changed, so
# every build with the tests makes them.
set(VORUD_ARTWORK_REF_DIR "${CMAKE_BINARY_DIR}/artwork-ref")
set(VORUD_ARTWORK_REF_DPIS 120 144 192)

execute_process(
  COMMAND bash "${_artwork_script}" --scale-list
  OUTPUT_VARIABLE _artwork_ref_ids
  RESULT_VARIABLE _artwork_result)
if(NOT _artwork_result EQUAL 0)
  message(FATAL_ERROR "Listing the UI images shown at high DPI failed (tools/artwork/make-artwork.sh --scale-list).")
endif()
string(REGEX REPLACE "\n$" "" _artwork_ref_ids "${_artwork_ref_ids}")
string(REPLACE "\n" ";" _artwork_ref_ids "${_artwork_ref_ids}")

set(_artwork_ref_pngs "")
foreach(_dpi IN LISTS VORUD_ARTWORK_REF_DPIS)
  set(_pngs "")
  foreach(_id IN LISTS _artwork_ref_ids)
    list(APPEND _pngs "${VORUD_ARTWORK_REF_DIR}/${_dpi}/${_id}.png")
  endforeach()
  add_custom_command(
    OUTPUT ${_pngs}
    COMMAND "${CMAKE_COMMAND}" -E env
            "RSVG_CONVERT=${VORUD_RSVG_CONVERT}" "CONVERT=${VORUD_IM_CONVERT}"
            bash "${_artwork_script}" --scale ${_dpi} "${VORUD_ARTWORK_REF_DIR}/${_dpi}"
    DEPENDS ${_artwork_svgs} "${_artwork_src}/palette.txt" "${_artwork_script}"
    COMMENT "Rendering the UI images at ${_dpi} DPI for the tests"
    VERBATIM)
  list(APPEND _artwork_ref_pngs ${_pngs})
endforeach()

if(VORUD_BUILD_TESTS)
  add_custom_target(artwork_references ALL DEPENDS ${_artwork_ref_pngs})
else()
  add_custom_target(artwork_references DEPENDS ${_artwork_ref_pngs})
endif()
