# Fails when an object of one layer library uses a symbol that only a layer
# above it defines: the call links in the whole program, where every layer
# is present, but it runs up the layers.
#
#   cmake -DNM=<nm> -DLAYERS=<name=archive|name=archive|...> [-DDEMANGLE=<c++filt>] [-DSTAMP=<file>] -P LayerLinkCheck.cmake
#
# LAYERS lists the layers bottom-up, separated by "|", each a name and its
# static library. A symbol defined in a layer and in one above it (an inline
# function, a template) counts as the lower layer's.

cmake_minimum_required(VERSION 3.20)

if(NOT NM OR NOT LAYERS)
  message(FATAL_ERROR "LayerLinkCheck: NM and LAYERS are required")
endif()

string(REPLACE "|" ";" LAYERS "${LAYERS}")

# Lines of `nm -A -P`: "<archive>(<member>): <symbol> <type> [<value> <size>]".
function(_layer_symbols archive mode out)
  execute_process(COMMAND "${NM}" -A -P ${mode} "${archive}"
                  OUTPUT_VARIABLE _text ERROR_VARIABLE _error RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "LayerLinkCheck: ${NM} failed on ${archive}: ${_error}")
  endif()
  # Keep the list safe: a demangled name may hold "[" and "]" (an ABI tag),
  # which group list items, so the brackets become parentheses ("<archive>(<member>)").
  string(REPLACE ";" "" _text "${_text}")
  string(REPLACE "[" "(" _text "${_text}")
  string(REPLACE "]" ")" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(${out} "${_lines}" PARENT_SCOPE)
endfunction()

set(_rank 0)
set(_names "")
foreach(_layer IN LISTS LAYERS)
  string(REGEX REPLACE "=.*$" "" _name "${_layer}")
  string(REGEX REPLACE "^[^=]*=" "" _archive "${_layer}")
  list(APPEND _names ${_name})
  set(_archive_${_rank} "${_archive}")
  _layer_symbols("${_archive}" "-g;--defined-only" _lines)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[^ ]*\\): ([^ ]+) [A-Za-z]")
      if(NOT DEFINED "_def_${CMAKE_MATCH_1}")
        set("_def_${CMAKE_MATCH_1}" ${_rank})
      endif()
    endif()
  endforeach()
  math(EXPR _rank "${_rank} + 1")
endforeach()

set(_faults "")
math(EXPR _last "${_rank} - 1")
foreach(_i RANGE 0 ${_last})
  list(GET _names ${_i} _name)
  _layer_symbols("${_archive_${_i}}" "-u" _lines)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "\\(([^)]+)\\): ([^ ]+) U")
      set(_member "${CMAKE_MATCH_1}")
      set(_symbol "${CMAKE_MATCH_2}")
      if(DEFINED "_def_${_symbol}" AND _def_${_symbol} GREATER _i)
        list(GET _names ${_def_${_symbol}} _higher)
        if(DEMANGLE)
          execute_process(COMMAND "${DEMANGLE}" "${_symbol}" OUTPUT_VARIABLE _symbol OUTPUT_STRIP_TRAILING_WHITESPACE)
        endif()
        string(REGEX REPLACE "^.*\\.dir/" "" _member "${_member}")
        string(APPEND _faults "\n  ${_member} (${_name}) uses ${_symbol} (${_higher})")
      endif()
    endif()
  endforeach()
endforeach()

if(_faults)
  message(FATAL_ERROR "A call runs up the layers:${_faults}\n"
                      "A layer may use only its own code and the layers below it.")
endif()

# A class of a lower layer whose member a higher layer defines: the lower
# layer's header promises what only the layer above keeps, and every call
# to it links up the layers even where the calls all sit above. Read from
# the demangled strong definitions (weak ones are inline code and templates,
# emitted wherever they are used); a scope counts as a class when some
# layer holds its vtable, type information, constructor or destructor.
set(_classes "")
set(_scopes "")
foreach(_i RANGE 0 ${_last})
  _layer_symbols("${_archive_${_i}}" "-C;-g;--defined-only" _lines)
  foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "^[^(]*\\(([^)]+)\\): (.+) ([A-Za-z]) [0-9a-f]+( [0-9a-f]+)?$")
      continue()
    endif()
    set(_member "${CMAKE_MATCH_1}")
    set(_name "${CMAKE_MATCH_2}")
    set(_type "${CMAKE_MATCH_3}")
    if(_name MATCHES "^(vtable|typeinfo) for ([A-Za-z_][A-Za-z0-9_:]*)$")
      list(APPEND _classes "${CMAKE_MATCH_2}")
      continue()
    endif()
    if(NOT _name MATCHES "^([A-Za-z_][A-Za-z0-9_:]*)::(~?)([A-Za-z_][A-Za-z0-9_]*)(\\(|$)")
      continue()
    endif()
    set(_scope "${CMAKE_MATCH_1}")
    set(_function "${CMAKE_MATCH_3}")
    if(_scope MATCHES "(^|::)${_function}$")
      list(APPEND _classes "${_scope}")
    endif()
    if(_type MATCHES "^[TDBR]$")
      if(NOT DEFINED "_scope_low_${_scope}")
        set("_scope_low_${_scope}" ${_i})
        list(APPEND _scopes "${_scope}")
      elseif(_i GREATER _scope_low_${_scope} AND NOT DEFINED "_scope_high_${_scope}")
        string(REGEX REPLACE "^.*\\.dir/" "" _member "${_member}")
        set("_scope_high_${_scope}" ${_i})
        set("_scope_where_${_scope}" "${_member} (${_name})")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _classes)
foreach(_scope IN LISTS _scopes)
  if(DEFINED "_scope_high_${_scope}" AND "${_scope}" IN_LIST _classes)
    list(GET _names ${_scope_low_${_scope}} _lower)
    list(GET _names ${_scope_high_${_scope}} _higher)
    string(APPEND _faults "\n  ${_scope} (${_lower}) has a member defined in ${_higher}: ${_scope_where_${_scope}}")
  endif()
endforeach()
if(_faults)
  message(FATAL_ERROR "A class is defined across the layers:${_faults}\n"
                      "A class's members live in its own layer; what a lower layer needs from a higher one it is "
                      "handed at start.")
endif()
list(JOIN _names " < " _order)
message(STATUS "layer links: no layer uses one above it (${_order})")
if(STAMP)
  file(WRITE "${STAMP}" "")
endif()
