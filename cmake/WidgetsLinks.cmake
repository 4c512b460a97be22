# ripwell_widgets_link(<target> <out>): sets <out> to the chain of links by which <target> links
# Qt Widgets ("ripwell_app -> Qt6::MultimediaWidgets -> Qt6::Widgets"), or to nothing. It follows
# every link through, private ones of a static library too (they reach the executable), and
# through imported targets, so a module that brings Widgets along counts as Widgets itself.
function(ripwell_widgets_link target out)
  set(queue "${target}")
  set(seen "")
  string(MAKE_C_IDENTIFIER "${target}" key)
  set(chain_${key} "${target}")
  set(${out} "" PARENT_SCOPE)
  while(queue)
    list(POP_FRONT queue current)
    string(MAKE_C_IDENTIFIER "${current}" key)
    set(chain "${chain_${key}}")
    if(current MATCHES "^Qt[0-9]*::Widgets$")
      set(${out} "${chain}" PARENT_SCOPE)
      return()
    endif()
    # A link by the library's own name rather than Qt's target: -lQt6Widgets, a path to
    # libQt6Widgets.so.6 or .a, or a Qt module of widgets (libQt6MultimediaWidgets.so), which
    # brings Widgets along.
    if(NOT TARGET "${current}" AND current MATCHES "(^|[/,])(-l)?(lib)?Qt[0-9]*[A-Za-z]*Widgets(\\.so(\\.[0-9]+)*|\\.a)?$")
      set(${out} "${chain}" PARENT_SCOPE)
      return()
    endif()
    if(current IN_LIST seen OR NOT TARGET "${current}")
      continue()
    endif()
    list(APPEND seen "${current}")
    get_target_property(aliased "${current}" ALIASED_TARGET)
    set(links "")
    if(aliased)
      set(links "${aliased}")
    else()
      get_target_property(type "${current}" TYPE)
      get_target_property(imported "${current}" IMPORTED)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
        get_target_property(direct "${current}" LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(interface "${current}" INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
    endif()
    foreach(link IN LISTS links)
      # The markers CMake puts around links made in another folder name no target.
      if(link MATCHES "^::@" OR link STREQUAL "")
        continue()
      endif()
      # A generator expression links what it names, whatever its condition says in this build:
      # $<LINK_ONLY:Qt6::Widgets>, $<$<CONFIG:Debug>:Qt6::Widgets>, either side of $<IF:…,…,…>,
      # each part of a list in one ("$<$<CONFIG:Debug>:Qt6::Core;Qt6::Widgets>" comes here in
      # two parts). So every name in it counts; the words that aren't targets lead nowhere.
      set(names "${link}")
      if(link MATCHES "[$<>]")
        string(REGEX MATCHALL "[A-Za-z0-9_.+/-]+(::[A-Za-z0-9_.+-]+)*" names "${link}")
      endif()
      foreach(name IN LISTS names)
        string(MAKE_C_IDENTIFIER "${name}" link_key)
        if(NOT DEFINED chain_${link_key})
          set(chain_${link_key} "${chain} -> ${name}")
        endif()
        list(APPEND queue "${name}")
      endforeach()
    endforeach()
  endwhile()
endfunction()

# ripwell_forbid_widgets(<what> <target>...): stops the configure when one of the targets links Qt
# Widgets, naming the chain of links and <what> the targets are.
function(ripwell_forbid_widgets what)
  foreach(target IN LISTS ARGN)
    ripwell_widgets_link(${target} chain)
    if(chain)
      message(FATAL_ERROR "${target} links Qt Widgets (${chain}), which ${what} may not (src/README.md)")
    endif()
  endforeach()
endfunction()

# ripwell_forbid_widgets_in(<folder> <what>): the same for every target made in a folder of the
# build (the benches, the fuzz targets).
function(ripwell_forbid_widgets_in folder what)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  ripwell_forbid_widgets("${what}" ${targets})
endfunction()
