# Shared build rules for every unit folder.
#
#   quill_unit(NAME <lib> [DIRS ...] [LINKS ...] [EXCLUDE_DIRS ...] [NO_TESTS])
#     A static library from every .cpp under the calling folder (or only
#     under its sub-folders DIRS), except tests/, main.cpp and folders holding
#     a program of their own; and, when <folder>/**/tests/*.cpp exist and
#     NO_TESTS is not given, a test program <lib>_tests run by CTest.
#
#   quill_tests(NAME <program> SOURCES ... LINKS ... [PROPERTIES ...])
#     A test program of these sources, run by CTest (with these further test
#     properties), drawing with the tests' own font configuration
#     (UseTestFonts.cpp).
#
#   quill_fuzzers(LINKS ... [DIRS ...])
#     With QUILLMOOR_FUZZ, a libFuzzer program fuzz_<name> (in build/fuzz/)
#     from each <folder>/**/fuzz/<name>.fuzz.cc (or only those under its
#     sub-folders DIRS); nothing otherwise. In every build, a folder that
#     holds no such source fails the configure.
#
#   quill_program(NAME <exe> SOURCES ... DEST <MacOS|Helpers> IDENTIFIER <id> LINKS ...)
#     An executable placed inside the bundle (or OUTPUT_DIR), carrying its
#     signing record.
#
#   quill_loadable_library(NAME <lib> SOURCES ... IDENTIFIER <id> LINKS ...)
#     A library the programs load at run time, in the bundle's
#     Contents/Frameworks, carrying its signing record.

# A platform call's status is [[nodiscard]]: dropping one unread fails the build.
# A member that overrides says so: one with a common name that silently
# overrode a virtual of its base fails the build instead.
set(QUILL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers -Werror=unused-result -Werror=suggest-override)

# The font configuration every test program draws with: the fonts the
# install script brings (fonts-dejavu-core) and nothing else of the machine's.
set(QUILLMOOR_TEST_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "The system fonts the tests draw with")
set(QUILLMOOR_TEST_FONT_CACHE "${CMAKE_BINARY_DIR}/test-fonts/cache")
set(QUILLMOOR_TEST_FONTCONFIG "${CMAKE_BINARY_DIR}/test-fonts/fonts.conf")
configure_file("${CMAKE_CURRENT_LIST_DIR}/TestFonts.conf.in" "${QUILLMOOR_TEST_FONTCONFIG}" @ONLY)
set(QUILLMOOR_USE_TEST_FONTS "${CMAKE_CURRENT_LIST_DIR}/UseTestFonts.cpp")

function(quill_unit)
  cmake_parse_arguments(U "NO_TESTS" "NAME" "LINKS;EXCLUDE_DIRS;DIRS" ${ARGN})
  set(_globs "")
  if(U_DIRS)
    foreach(_d IN LISTS U_DIRS)
      list(APPEND _globs "${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.h")
    endforeach()
  else()
    set(_globs "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  endif()
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${_globs})
  set(_lib "")
  set(_tests "")
  foreach(_f IN LISTS _all)
    file(RELATIVE_PATH _rel "${CMAKE_CURRENT_SOURCE_DIR}" "${_f}")
    set(_skip FALSE)
    foreach(_d IN LISTS U_EXCLUDE_DIRS)
      if(_rel MATCHES "^${_d}/")
        set(_skip TRUE)
      endif()
    endforeach()
    if(_skip)
      continue()
    endif()
    if(_rel MATCHES "(^|/)tests/")
      if(_rel MATCHES "\\.cpp$")
        list(APPEND _tests "${_f}")
      endif()
    elseif(_rel MATCHES "(^|/)main\\.cpp$")
      # program entry points are built by quill_program
    else()
      list(APPEND _lib "${_f}")
    endif()
  endforeach()

  set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${U_NAME}_unit.cpp")
  if(NOT EXISTS "${_stub}")
    file(WRITE "${_stub}" "// keeps an empty unit linkable\nnamespace { [[maybe_unused]] int unitAnchor = 0; }\n")
  endif()
  add_library(${U_NAME} STATIC ${_lib} "${_stub}")
  target_include_directories(${U_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${U_NAME} PRIVATE ${QUILL_WARNINGS})
  target_compile_definitions(${U_NAME} PUBLIC
    QUILLMOOR_BUNDLE_ID="${QUILLMOOR_BUNDLE_ID}")
  target_link_libraries(${U_NAME} PUBLIC ${U_LINKS} Threads::Threads)
  set_target_properties(${U_NAME} PROPERTIES AUTOMOC ON)

  if(_tests AND NOT U_NO_TESTS)
    quill_tests(NAME ${U_NAME}_tests SOURCES ${_tests} LINKS ${U_NAME})
  endif()
endfunction()

# Each test's time limit; an instrumented build runs every step slower
# (scripts/sanitize raises it).
set(QUILLMOOR_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run before it counts as failed")

function(quill_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LINKS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} "${QUILLMOOR_USE_TEST_FONTS}")
  target_compile_options(${T_NAME} PRIVATE ${QUILL_WARNINGS})
  target_compile_definitions(${T_NAME} PRIVATE
    QUILLMOOR_TEST_FONTCONFIG="${QUILLMOOR_TEST_FONTCONFIG}"
    QUILLMOOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUILLMOOR_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QUILLMOOR_BUNDLE_DIR="${QUILLMOOR_BUNDLE_DIR}"
    QUILLMOOR_SIGNING_KEY="${QUILLMOOR_SIGNING_KEY}")
  target_link_libraries(${T_NAME} PRIVATE ${T_LINKS} GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${QUILLMOOR_TEST_TIMEOUT} ${T_PROPERTIES})
endfunction()

function(quill_fuzzers)
  cmake_parse_arguments(F "" "" "LINKS;DIRS" ${ARGN})
  # The sources are looked for in every build, so that a folder that moved
  # fails the configure here rather than leaving its fuzzer unbuilt where
  # nobody looks.
  if(NOT F_DIRS)
    set(F_DIRS ".")
  endif()
  set(_fuzzers "")
  foreach(_dir IN LISTS F_DIRS)
    get_filename_component(_where "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}" ABSOLUTE)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS "${_where}/*.fuzz.cc")
    list(FILTER _found INCLUDE REGEX "/fuzz/[^/]+$")
    if(NOT _found)
      file(RELATIVE_PATH _where "${CMAKE_SOURCE_DIR}" "${_where}")
      message(FATAL_ERROR "quill_fuzzers: ${_where} holds no fuzz/*.fuzz.cc; no fuzz target would be built from it")
    endif()
    list(APPEND _fuzzers ${_found})
  endforeach()
  if(NOT QUILLMOOR_FUZZ)
    return()
  endif()
  foreach(_fuzzer IN LISTS _fuzzers)
    get_filename_component(_name "${_fuzzer}" NAME)
    string(REGEX REPLACE "\\.fuzz\\.cc$" "" _name "${_name}")
    add_executable(fuzz_${_name} "${_fuzzer}")
    target_link_options(fuzz_${_name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${_name} PRIVATE ${F_LINKS})
    set_target_properties(fuzz_${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    add_dependencies(fuzz fuzz_${_name})
  endforeach()
endfunction()

set_property(GLOBAL PROPERTY QUILL_PROGRAMS "")

# The signing record: a fixed marker followed by identifier and team, in a
# section of its own with room for the seal that signing adds after the
# link (Platform/CodeSigning/SignedImage.h).
function(_quill_signing_record TARGET IDENTIFIER)
  set(_sig "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_signature.cpp")
  file(GENERATE OUTPUT "${_sig}" CONTENT
"// generated: the signing record, sealed after linking
extern \"C\" __attribute__((used, visibility(\"hidden\"), section(\".quillsig\"))) const char quillmoorSigningRecord[512] =
    \"QUILLMOOR-SIGNING-RECORD-V2\\nidentifier=${IDENTIFIER}\\nteam=${QUILLMOOR_TEAM_ID}\\n\";
")
  target_sources(${TARGET} PRIVATE "${_sig}")
  add_dependencies(${TARGET} quillmoor-codesign)
  add_custom_command(TARGET ${TARGET} POST_BUILD
    COMMAND ${QUILLMOOR_CODESIGN} sign "${QUILLMOOR_SIGNING_KEY}" "$<TARGET_FILE:${TARGET}>"
    VERBATIM)
endfunction()

function(quill_program)
  cmake_parse_arguments(P "" "NAME;DEST;IDENTIFIER;OUTPUT_DIR" "SOURCES;LINKS" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR "${QUILLMOOR_BUNDLE_DIR}/Contents/${P_DEST}")
  endif()
  add_executable(${P_NAME} ${P_SOURCES})
  target_compile_options(${P_NAME} PRIVATE ${QUILL_WARNINGS})
  target_link_libraries(${P_NAME} PRIVATE ${P_LINKS})
  set_target_properties(${P_NAME} PROPERTIES
    AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY "${P_OUTPUT_DIR}")
  _quill_signing_record(${P_NAME} "${P_IDENTIFIER}")
  set_property(GLOBAL APPEND PROPERTY QUILL_PROGRAMS ${P_NAME})
endfunction()

# A library loaded at run time, in the bundle's Contents/Frameworks, carrying
# its signing record; only its `extern "C"` entries marked visible are
# exported.
function(quill_loadable_library)
  cmake_parse_arguments(L "" "NAME;IDENTIFIER" "SOURCES;LINKS" ${ARGN})
  add_library(${L_NAME} MODULE ${L_SOURCES})
  target_compile_options(${L_NAME} PRIVATE ${QUILL_WARNINGS})
  target_include_directories(${L_NAME} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${L_NAME} PRIVATE ${L_LINKS})
  set_target_properties(${L_NAME} PROPERTIES
    PREFIX ""
    AUTOMOC ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${QUILLMOOR_BUNDLE_DIR}/Contents/Frameworks")
  _quill_signing_record(${L_NAME} "${L_IDENTIFIER}")
  set_property(GLOBAL APPEND PROPERTY QUILL_PROGRAMS ${L_NAME})
endfunction()

# A launch property list in the bundle: the job's label and program in the
# bundle, `KEYS` (property-list text of further keys), and the application
# it belongs to.
function(quill_launch_plist)
  cmake_parse_arguments(L "" "FOLDER;LABEL;PROGRAM;KEYS" "" ${ARGN})
  file(GENERATE OUTPUT "${QUILLMOOR_BUNDLE_DIR}/Contents/Library/${L_FOLDER}/${L_LABEL}.plist" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
	<key>Label</key>
	<string>${L_LABEL}</string>
	<key>BundleProgram</key>
	<string>${L_PROGRAM}</string>
${L_KEYS}	<key>AssociatedBundleIdentifiers</key>
	<array>
		<string>${QUILLMOOR_BUNDLE_ID}</string>
	</array>
</dict>
</plist>
")
endfunction()
