# Code signing of the programs we build.
#
# The signing key is an Ed25519 seed made from the system's random source the
# first time a build folder is configured, kept in <build>/signing/ (a folder
# only its owner can read) and never copied into the bundle or the sources:
# every fresh build folder signs with a key of its own. The public key is
# compiled into the programs (Platform/CodeSigning), and quill_program seals
# each program's signing record with the private one after linking.
set(QUILLMOOR_SIGNING_DIR "${CMAKE_BINARY_DIR}/signing")
set(QUILLMOOR_SIGNING_KEY "${QUILLMOOR_SIGNING_DIR}/signing-key")
if(NOT EXISTS "${QUILLMOOR_SIGNING_KEY}")
  file(MAKE_DIRECTORY "${QUILLMOOR_SIGNING_DIR}")
  file(CHMOD "${QUILLMOOR_SIGNING_DIR}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(READ /dev/urandom _seed LIMIT 32 HEX)
  string(LENGTH "${_seed}" _seed_length)
  if(NOT _seed_length EQUAL 64)
    message(FATAL_ERROR "could not read 32 random bytes for the signing key")
  endif()
  file(WRITE "${QUILLMOOR_SIGNING_KEY}.new" "${_seed}\n")
  file(CHMOD "${QUILLMOOR_SIGNING_KEY}.new" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(RENAME "${QUILLMOOR_SIGNING_KEY}.new" "${QUILLMOOR_SIGNING_KEY}")
  unset(_seed)
endif()

# The signing tool links only the record format and libsodium, so it is
# built before anything that checks a signature. Instrumented builds run it
# too; its leak check has nothing to say about a build step.
add_executable(quillmoor-codesign
  "${CMAKE_SOURCE_DIR}/Platform/CodeSigning/Signer/main.cpp"
  "${CMAKE_SOURCE_DIR}/Platform/CodeSigning/SignedImage.cpp")
target_include_directories(quillmoor-codesign PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_options(quillmoor-codesign PRIVATE ${QUILL_WARNINGS})
target_link_libraries(quillmoor-codesign PRIVATE PkgConfig::SODIUM)
set_target_properties(quillmoor-codesign PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
set(QUILLMOOR_CODESIGN ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:quillmoor-codesign>)
