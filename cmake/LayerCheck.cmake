# Fails when a file of one layer includes a header of a layer above it, or
# when a module's folder includes another module's folder.
#
#   cmake -DROOT=<source root> -DLAYERS=<layer list> [-DMODULES=<folders>] [-DEXCEPTIONS=<file>] [-DSTAMP=<file>]
#         -P LayerCheck.cmake
#
# LAYERS lists the layers bottom-up, separated by "|" or ";", each
# "name:Folder,Folder,...", the folders relative to ROOT/Quillmoor.
# MODULES names, separated by ",", the folders whose subfolders are modules
# (Quillmoor/<Folder>/<Module>/); a subfolder named Shared is what the
# modules beside it share, and any module may include it.
# Every include counts, whether written "Quillmoor/…", <Quillmoor/…> or
# relative to the including file ("../…").
# EXCEPTIONS names a file of known upward includes still to be moved, one
# "<file> <included header>" a line, either side a pattern where * stands
# for any text (# starts a comment); they are counted but do not fail.

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "LayerCheck: ROOT and LAYERS are required")
endif()

string(REPLACE "|" ";" LAYERS "${LAYERS}")
set(_rank 0)
set(_folders "")
foreach(_layer IN LISTS LAYERS)
  string(REPLACE ":" ";" _parts "${_layer}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _list)
  string(REPLACE "," ";" _list "${_list}")
  foreach(_folder IN LISTS _list)
    set(_rank_${_folder} ${_rank})
    set(_layer_${_folder} ${_name})
    list(APPEND _folders ${_folder})
  endforeach()
  math(EXPR _rank "${_rank} + 1")
endforeach()

set(_allowed "")
if(EXCEPTIONS AND EXISTS "${EXCEPTIONS}")
  file(STRINGS "${EXCEPTIONS}" _lines)
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "" OR _line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" _pair "${_line}")
    list(LENGTH _pair _n)
    if(NOT _n EQUAL 2)
      message(FATAL_ERROR "LayerCheck: ${EXCEPTIONS}: not \"<file> <header>\": ${_line}")
    endif()
    foreach(_i 0 1)
      list(GET _pair ${_i} _glob)
      string(REPLACE "." "\\." _glob "${_glob}")
      string(REPLACE "*" ".*" _glob "${_glob}")
      list(APPEND _allowed "^${_glob}$")
    endforeach()
  endforeach()
endif()

set(_moduleFolders "")
if(MODULES)
  string(REPLACE "," ";" _moduleFolders "${MODULES}")
endif()

# The module an include path (relative to ROOT) lies in, "<Folder>/<Module>",
# or "" for a file outside every module.
function(_module_of _path _out)
  set(_module "")
  if(_path MATCHES "^Quillmoor/([A-Za-z]+)/([A-Za-z]+)/")
    set(_folder "${CMAKE_MATCH_1}")
    set(_sub "${CMAKE_MATCH_2}")
    if(_folder IN_LIST _moduleFolders AND NOT _sub STREQUAL "Shared" AND NOT _sub STREQUAL "tests")
      set(_module "${_folder}/${_sub}")
    endif()
  endif()
  set(${_out} "${_module}" PARENT_SCOPE)
endfunction()

set(_faults "")
set(_known 0)
foreach(_folder IN LISTS _folders)
  file(GLOB_RECURSE _files "${ROOT}/Quillmoor/${_folder}/*.h" "${ROOT}/Quillmoor/${_folder}/*.cpp")
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _rel "${ROOT}" "${_file}")
    # Tests build into one program over every layer and may use any fixture.
    if(_rel MATCHES "/tests/")
      continue()
    endif()
    _module_of("${_rel}" _ownModule)
    get_filename_component(_dir "${_file}" DIRECTORY)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(_inc IN LISTS _includes)
      string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]+)[\">].*$" "\\1" _path "${_inc}")
      if(NOT _path MATCHES "^Quillmoor/")
        # Relative to the including file, when it names one there.
        if(_inc MATCHES "\"" AND EXISTS "${_dir}/${_path}")
          get_filename_component(_resolved "${_dir}/${_path}" ABSOLUTE)
          file(RELATIVE_PATH _path "${ROOT}" "${_resolved}")
        endif()
        if(NOT _path MATCHES "^Quillmoor/[A-Za-z]+/")
          continue()
        endif()
      endif()
      _module_of("${_path}" _theirModule)
      if(_ownModule AND _theirModule AND NOT _ownModule STREQUAL _theirModule)
        string(APPEND _faults "\n  ${_rel} (module ${_ownModule}) includes ${_path} (module ${_theirModule})")
      endif()
      string(REGEX REPLACE "^Quillmoor/([A-Za-z]+)/.*$" "\\1" _target "${_path}")
      if(NOT DEFINED _rank_${_target})
        continue()
      endif()
      if(_rank_${_target} GREATER _rank_${_folder})
        set(_isKnown FALSE)
        list(LENGTH _allowed _count)
        if(_count GREATER 0)
          math(EXPR _last "${_count} - 1")
          foreach(_i RANGE 0 ${_last} 2)
            math(EXPR _j "${_i} + 1")
            list(GET _allowed ${_i} _fileRe)
            list(GET _allowed ${_j} _incRe)
            if(_rel MATCHES "${_fileRe}" AND _path MATCHES "${_incRe}")
              set(_isKnown TRUE)
              break()
            endif()
          endforeach()
        endif()
        if(_isKnown)
          math(EXPR _known "${_known} + 1")
        else()
          string(APPEND _faults "\n  ${_rel} (${_layer_${_folder}}) includes ${_path} (${_layer_${_target}})")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  message(FATAL_ERROR "An include runs up the layers or across modules:${_faults}\n"
                      "A layer may include only its own folders and the layers below it, and a module only "
                      "its own folder and what the modules share (a Shared folder, or a layer below).")
endif()
if(_known GREATER 0)
  message(STATUS "layer check: ${_known} known upward includes left to move")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "")
endif()
