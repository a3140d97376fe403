# The folders are layers; a file may include only from its own layer and the layers this
# table lets it use, so the include graph between folders has no back-edge and no circle.
# Run at every build (cmake -DROOT=<source root> -P CheckLayers.cmake); a violation stops
# the build with the offending file and line. A quoted include counts in the layer where
# the compiler finds it (from the including file's folder first, so "../" climbs nowhere
# the table forbids); Qt counts in every spelling of its headers, lower case included.
#
#   base        plain C++ every layer may use
#   platform    the window-system layer over Qt
#   imagelib    the image library and its codecs (formats/), no Qt
#   imagelib/qt the image library's adapters to the window system
#   res         menus, dialog templates, strings
#   stacks      one reader per stack file format
#   tracking    the particle store, detection, fitting, the frame loop, the tracking session
#   analysis    motion analysis over the store
#   app         the shell, document, view, dialogs and windows (app/trackingwindows,
#               app/analysiswindows)
set(_uses_base        "")
set(_uses_platform    "base")
set(_uses_imagelib    "base")
set(_uses_imagelib/qt "imagelib;platform;base")
set(_uses_res         "platform;base")
set(_uses_stacks      "imagelib;base")
set(_uses_tracking    "stacks;imagelib;base")
set(_uses_analysis    "tracking;stacks;imagelib;base")
set(_uses_app         "analysis;tracking;stacks;imagelib/qt;imagelib;res;platform;base")
# Layers that may include Qt.
set(_qt_layers "platform;imagelib/qt;res;app")
set(_layers base platform imagelib/qt imagelib res stacks tracking analysis app)

function(_layer_of path out)
  foreach(l ${_layers})
    if(path MATCHES "^${l}/")
      set(${out} ${l} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The file a quoted include names, relative to the source root: as the compiler looks for
# it, first in the including file's folder (always so for a name starting with "./" or
# "../"), then from the root, the one include folder.
function(_resolve dir inc out)
  if(inc MATCHES "^\\.\\.?/" OR EXISTS ${ROOT}/${dir}/${inc})
    get_filename_component(_abs "${inc}" ABSOLUTE BASE_DIR "${ROOT}/${dir}")
  else()
    get_filename_component(_abs "${inc}" ABSOLUTE BASE_DIR "${ROOT}")
  endif()
  file(RELATIVE_PATH _rel ${ROOT} ${_abs})
  set(${out} ${_rel} PARENT_SCOPE)
endfunction()

set(_errors "")
foreach(layer ${_layers})
  file(GLOB_RECURSE _files RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(f ${_files})
    _layer_of(${f} _own)
    if(NOT _own STREQUAL layer)
      continue() # imagelib/qt files are checked as their own layer
    endif()
    get_filename_component(_dir ${f} DIRECTORY)
    file(STRINGS ${ROOT}/${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${_lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(_inc ${CMAKE_MATCH_1})
        _resolve(${_dir} ${_inc} _path)
        _layer_of(${_path} _target)
        if(_target STREQUAL "" OR _target STREQUAL layer)
          continue()
        endif()
        list(FIND _uses_${layer} ${_target} _ok)
        if(_ok EQUAL -1)
          string(APPEND _errors "  ${f}: ${layer} may not include ${_inc}\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z0-9_/]*|q[A-Za-z0-9_-]*\\.h|qt[0-9]*/[^>]*)")
        # Qt's headers by class (<QString>), by module (<QtCore/...>), in lower case
        # (<qstring.h>) or through its folder (<qt6/...>); <quadmath.h> is the compiler's.
        set(_qt ${CMAKE_MATCH_1})
        if(_qt MATCHES "^quadmath")
          continue()
        endif()
        list(FIND _qt_layers ${layer} _ok)
        if(_ok EQUAL -1)
          string(APPEND _errors "  ${f}: ${layer} may not include Qt (<${_qt}>)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_errors)
  message(FATAL_ERROR "Include against the layers (see cmake/CheckLayers.cmake):\n${_errors}")
endif()
