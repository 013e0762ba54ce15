# Bundle assembly: programs land in Contents/MacOS and Contents/Helpers as they
# are linked; this adds the resources and the launch property list folders.
set(_contents "${QUILLMOOR_BUNDLE_DIR}/Contents")
file(MAKE_DIRECTORY
  "${_contents}/MacOS" "${_contents}/Helpers" "${_contents}/Frameworks"
  "${_contents}/Resources/Fonts"
  "${_contents}/Library/LaunchDaemons" "${_contents}/Library/LaunchAgents")

configure_file("${CMAKE_SOURCE_DIR}/cmake/Info.plist.in" "${_contents}/Info.plist" @ONLY)

file(GLOB _fonts CONFIGURE_DEPENDS "${QUILLMOOR_FONTS_DIR}/*.ttf")
set(_font_outputs "")
foreach(_font IN LISTS _fonts)
  get_filename_component(_name "${_font}" NAME)
  set(_out "${_contents}/Resources/Fonts/${_name}")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_font}" "${_out}"
    DEPENDS "${_font}" VERBATIM)
  list(APPEND _font_outputs "${_out}")
endforeach()

file(GLOB_RECURSE _resources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/Quillmoor/Resources/*")
set(_res_outputs "")
foreach(_res IN LISTS _resources)
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}/Quillmoor/Resources" "${_res}")
  set(_out "${_contents}/Resources/${_rel}")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_res}" "${_out}"
    DEPENDS "${_res}" VERBATIM)
  list(APPEND _res_outputs "${_out}")
endforeach()

get_property(_programs GLOBAL PROPERTY QUILL_PROGRAMS)
add_custom_target(bundle ALL DEPENDS ${_font_outputs} ${_res_outputs} ${_programs})
