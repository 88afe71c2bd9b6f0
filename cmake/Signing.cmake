# Authenticode signing of every exe and dll the build makes.
#
# A release passes its own certificate and key (PEM) through the cache
# variables VORUD_SIGN_CERT and VORUD_SIGN_KEY or the environment variables
# of the same names. Without them the build makes, once and cached, a
# throwaway certificate in the publisher's name (tools/signing/certs.sh).

set(VORUD_SIGN_CERT "$ENV{VORUD_SIGN_CERT}" CACHE FILEPATH "PEM certificate (chain) used to sign the binaries")
set(VORUD_SIGN_KEY "$ENV{VORUD_SIGN_KEY}" CACHE FILEPATH "PEM private key used to sign the binaries")

execute_process(
  COMMAND bash "${CMAKE_SOURCE_DIR}/tools/signing/certs.sh"
  OUTPUT_VARIABLE VORUD_TEST_CERTS OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _certs_result)
if(NOT _certs_result EQUAL 0)
  message(FATAL_ERROR "Making the test certificates failed (tools/signing/certs.sh).")
endif()

if(NOT VORUD_SIGN_CERT OR NOT VORUD_SIGN_KEY)
  set(VORUD_SIGN_CERT "${VORUD_TEST_CERTS}/publisher.pem" CACHE FILEPATH "" FORCE)
  set(VORUD_SIGN_KEY "${VORUD_TEST_CERTS}/publisher.key" CACHE FILEPATH "" FORCE)
  message(STATUS "Signing with the throwaway test certificate in ${VORUD_TEST_CERTS}")
endif()

set(_sign_script "${CMAKE_SOURCE_DIR}/tools/signing/sign.sh")

# Signs the target's file in place after every link.
function(vorud_sign target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash "${_sign_script}" "$<TARGET_FILE:${target}>" "${VORUD_SIGN_CERT}" "${VORUD_SIGN_KEY}"
    VERBATIM)
endfunction()

# Signs a copy of FILE, a file the build does not make (one the product
# ships from elsewhere), as OUTPUT, through the custom target NAME; a
# signature FILE carries already is replaced.
function(vorud_signed_copy name file output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${file}" "${output}.tmp"
    COMMAND bash "${_sign_script}" "${output}.tmp" "${VORUD_SIGN_CERT}" "${VORUD_SIGN_KEY}"
    COMMAND "${CMAKE_COMMAND}" -E rename "${output}.tmp" "${output}"
    DEPENDS "${file}" "${_sign_script}" "${VORUD_SIGN_CERT}" "${VORUD_SIGN_KEY}"
    COMMENT "Signing ${output}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()

# Makes differently-signed copies of FILE in OUTDIR for the signature tests
# (see tools/signing/variants.sh for the list), through the custom target
# NAME; remade when DEPENDS (the target that makes FILE, or FILE) or the test
# certificates change.
function(_vorud_variants name file outdir depends)
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp")
  file(GLOB _certs "${VORUD_TEST_CERTS}/*.pem")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND bash "${CMAKE_SOURCE_DIR}/tools/signing/variants.sh" "${file}" "${outdir}" "${VORUD_TEST_CERTS}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
    DEPENDS ${depends} ${_certs} "${CMAKE_SOURCE_DIR}/tools/signing/variants.sh"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${_stamp}")
endfunction()

# The variants of the target's file, as the target TARGET_variants.
function(vorud_signed_variants target outdir)
  _vorud_variants(${target}_variants "$<TARGET_FILE:${target}>" "${outdir}" ${target})
endfunction()

# The variants of FILE, a file the build does not make, as the target NAME.
function(vorud_signed_file_variants name file outdir)
  _vorud_variants(${name} "${file}" "${outdir}" "${file}")
endfunction()
