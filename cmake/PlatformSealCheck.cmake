# Fails when a file outside the platform layer includes the simulated Mac
# directly: everything else reaches it through the platform's interfaces.
#
#   cmake -DROOT=<source root> -DSCAN=<folders> [-DSEALED=<folder>] [-DSTAMP=<file>]
#         -P PlatformSealCheck.cmake
#
# SCAN names, separated by "," or ";", the folders (relative to ROOT) whose
# files are checked. SEALED is the folder only the platform may include
# (default Platform/Sim). A program's main.cpp, tests (any file under a
# tests folder) and benchmarks may include it: they set the machine up.
# Every include counts, whether written "Platform/Sim/…", <Platform/Sim/…>
# or relative to the including file.

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT OR NOT SCAN)
  message(FATAL_ERROR "PlatformSealCheck: ROOT and SCAN are required")
endif()
if(NOT SEALED)
  set(SEALED "Platform/Sim")
endif()

string(REPLACE "," ";" SCAN "${SCAN}")
set(_faults "")
foreach(_folder IN LISTS SCAN)
  file(GLOB_RECURSE _files "${ROOT}/${_folder}/*.h" "${ROOT}/${_folder}/*.hpp" "${ROOT}/${_folder}/*.cpp")
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _rel "${ROOT}" "${_file}")
    if(_rel MATCHES "(^|/)tests/" OR _rel MATCHES "(^|/)main\\.cpp$")
      continue()
    endif()
    get_filename_component(_dir "${_file}" DIRECTORY)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(_inc IN LISTS _includes)
      string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]+)[\">].*$" "\\1" _path "${_inc}")
      if(_inc MATCHES "\"" AND EXISTS "${_dir}/${_path}")
        get_filename_component(_resolved "${_dir}/${_path}" ABSOLUTE)
        file(RELATIVE_PATH _path "${ROOT}" "${_resolved}")
      endif()
      string(LENGTH "${SEALED}/" _n)
      string(SUBSTRING "${_path}" 0 ${_n} _head)
      if(_head STREQUAL "${SEALED}/")
        string(APPEND _faults "\n  ${_rel} includes ${_path}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  message(FATAL_ERROR "A file outside the platform layer includes the simulated Mac:${_faults}\n"
                      "Reach it through an interface of the platform layer (a header under Platform/<Group>/); "
                      "only the platform, the programs' main.cpp, tests and benchmarks include ${SEALED}/.")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "")
endif()
