# The libraries a run needs, which must build and run without a display:
# device search and the serial link, parameter upload, the test controller and
# fixture, records, results and templates. `tester --run` and the line
# interfaces use them without the window.
set(KVR_CORE_LIBRARIES kvr_types kvr_common kvr_link kvr_records kvr_results kvr_engine kvr_templates
  kvr_commandrun kvr_line kvr_mqtt kvr_stats kvr_statscommand)
set(KVR_CORE_FORBIDDEN Qt5::Widgets Qt5::Gui Qt5::Charts)

# Collects into `out` every library `target` links, directly or through
# others, following the link interfaces of imported targets too (Qt5::Widgets
# brings Qt5::Gui along).
function(_kvr_link_closure target out)
  set(_seen ${${out}})
  set(_queue ${target})
  while(_queue)
    list(POP_FRONT _queue _current)
    if(NOT TARGET ${_current})
      continue()
    endif()
    get_target_property(_type ${_current} TYPE)
    set(_links)
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      if(_property STREQUAL "LINK_LIBRARIES" AND _type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(_more ${_current} ${_property})
      if(_more)
        list(APPEND _links ${_more})
      endif()
    endforeach()
    foreach(_link ${_links})
      # $<LINK_ONLY:x> from a static library's private links; directory tags
      # (::@...) of links added from another folder.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _link "${_link}")
      if(_link MATCHES "^::@" OR _link MATCHES "^\\$<")
        continue()
      endif()
      if(NOT _link IN_LIST _seen)
        list(APPEND _seen ${_link})
        list(APPEND _queue ${_link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# Stops the configure step when a core library links, however indirectly, a
# GUI library: the failure names the chain's start and the library.
function(kvr_check_core_links)
  foreach(_target ${KVR_CORE_LIBRARIES})
    if(NOT TARGET ${_target})
      message(FATAL_ERROR "core library ${_target} is not defined")
    endif()
    set(_closure)
    _kvr_link_closure(${_target} _closure)
    set(_found)
    foreach(_forbidden ${KVR_CORE_FORBIDDEN})
      if(_forbidden IN_LIST _closure)
        list(APPEND _found ${_forbidden})
      endif()
    endforeach()
    if(_found)
      list(JOIN _found ", " _found)
      list(JOIN _closure ", " _closure)
      message(FATAL_ERROR
        "${_target} links ${_found}, directly or through others (it links: ${_closure}). "
        "The core libraries (${KVR_CORE_LIBRARIES}) must work without a display; "
        "keep GUI code in the window's libraries.")
    endif()
  endforeach()
endfunction()
