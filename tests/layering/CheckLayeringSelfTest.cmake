# Proves the layering check can fail: over an empty folder, over a tree with no include to check,
# over a small tree where engine/ includes a view, in both include forms, through a path with
# "..", and with the folder given in each way a caller may give it, where engine/ includes a
# header of Qt Widgets, and where a room of views/kit (a subfolder, part of its layer) includes a
# layer above it or is included from beneath. A clean tree must pass, rooms using each other.
#   cmake -DCHECK=<CheckLayering.cmake> -DWORK_DIR=<scratch folder> -P CheckLayeringSelfTest.cmake

cmake_minimum_required(VERSION 3.20)
foreach(var CHECK WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(table "| folder | may include |\n|---|---|\n| `engine` | |\n| `views/kit` | `engine` |\n| `views/disc` | `views/kit`, `engine` |\n")
set(faults "")

# run_check(<name> <expect PASS|FAIL> <source dir as given> <working dir> [<widgets headers>])
function(run_check name expect source_dir cwd)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source_dir} -DWIDGETS_HEADERS=${ARGV4} -P ${CHECK}
                  WORKING_DIRECTORY "${cwd}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "PASS" AND NOT result EQUAL 0)
    set(faults "${faults}\n  ${name}: expected to pass, failed:\n${out}${err}" PARENT_SCOPE)
  elseif(expect STREQUAL "FAIL" AND result EQUAL 0)
    set(faults "${faults}\n  ${name}: expected to fail, passed:\n${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

# A tree of two folders: engine/ beneath views/kit/.
function(make_tree dir engine_include)
  file(WRITE "${dir}/src/README.md" "${table}")
  file(WRITE "${dir}/src/engine/Disc.h" "#pragma once\n#include \"engine/Other.h\"\n${engine_include}\n")
  file(WRITE "${dir}/src/engine/Other.h" "#pragma once\n#include <QtCore/QString>\n")
  file(WRITE "${dir}/src/views/kit/Panel.h" "#pragma once\n#include <engine/Disc.h>\n")
endfunction()

file(MAKE_DIRECTORY "${WORK_DIR}/empty/src")
run_check("empty folder" FAIL "${WORK_DIR}/empty/src" "${WORK_DIR}")
run_check("missing folder" FAIL "${WORK_DIR}/nowhere/src" "${WORK_DIR}")

file(WRITE "${WORK_DIR}/noincludes/src/README.md" "${table}")
file(WRITE "${WORK_DIR}/noincludes/src/engine/Disc.h" "#pragma once\n#include <vector>\n")
run_check("no include to check" FAIL "${WORK_DIR}/noincludes/src" "${WORK_DIR}")

make_tree("${WORK_DIR}/clean" "")
run_check("clean, absolute" PASS "${WORK_DIR}/clean/src" "${WORK_DIR}")
run_check("clean, relative" PASS "clean/src" "${WORK_DIR}")

make_tree("${WORK_DIR}/quoted" "#include \"views/kit/Panel.h\"")
make_tree("${WORK_DIR}/angled" "#include <views/kit/Panel.h>")
make_tree("${WORK_DIR}/spaced" "  #  include   <views/kit/Panel.h>")
foreach(tree quoted angled spaced)
  run_check("${tree}, absolute" FAIL "${WORK_DIR}/${tree}/src" "${WORK_DIR}")
  run_check("${tree}, relative" FAIL "${tree}/src" "${WORK_DIR}")
  run_check("${tree}, dot and slash" FAIL "./${tree}/src/" "${WORK_DIR}")
  run_check("${tree}, from inside" FAIL "." "${WORK_DIR}/${tree}/src")
  run_check("${tree}, through a parent" FAIL "../src" "${WORK_DIR}/${tree}/src/engine")
endforeach()

# Through a parent folder: the path names engine/ first but reaches a view.
make_tree("${WORK_DIR}/dotted" "#include \"engine/../views/kit/Panel.h\"")
make_tree("${WORK_DIR}/dottedangled" "#include <engine/../views/kit/Panel.h>")
make_tree("${WORK_DIR}/beside" "#include \"../views/kit/Panel.h\"")
make_tree("${WORK_DIR}/outside" "#include \"../../tests/Helper.h\"")
foreach(tree dotted dottedangled beside outside)
  run_check("${tree}" FAIL "${WORK_DIR}/${tree}/src" "${WORK_DIR}")
endforeach()
# A header or source by another C++ suffix is read as well.
foreach(suffix hpp cc)
  make_tree("${WORK_DIR}/suffix${suffix}" "")
  file(WRITE "${WORK_DIR}/suffix${suffix}/src/engine/Extra.${suffix}" "#include \"views/kit/Panel.h\"\n")
  run_check("a wrong include in a .${suffix} file" FAIL "${WORK_DIR}/suffix${suffix}/src" "${WORK_DIR}")
endforeach()
make_tree("${WORK_DIR}/dottedclean" "#include \"views/../engine/Other.h\"")
run_check("dotted, clean" PASS "${WORK_DIR}/dottedclean/src" "${WORK_DIR}")

# Rooms of views/kit: each is part of its layer, so rooms include each other and what the layer
# may, and a room is held to the layer's row as the top of the folder is.
function(make_rooms dir ring_include engine_include)
  make_tree("${dir}" "${engine_include}")
  file(WRITE "${dir}/src/views/kit/look/Paint.h" "#pragma once\n#include \"views/kit/Panel.h\"\n")
  file(WRITE "${dir}/src/views/kit/focus/Ring.h"
       "#pragma once\n#include \"views/kit/look/Paint.h\"\n#include <engine/Disc.h>\n${ring_include}\n")
  file(WRITE "${dir}/src/views/disc/Screen.h" "#pragma once\n#include \"views/kit/focus/Ring.h\"\n")
endfunction()
make_rooms("${WORK_DIR}/rooms" "" "")
run_check("rooms, clean" PASS "${WORK_DIR}/rooms/src" "${WORK_DIR}")
make_rooms("${WORK_DIR}/roomquoted" "#include \"views/disc/Screen.h\"" "")
make_rooms("${WORK_DIR}/roomangled" "#include <views/disc/Screen.h>" "")
make_rooms("${WORK_DIR}/roombeside" "#include \"../../disc/Screen.h\"" "")
make_rooms("${WORK_DIR}/roombeneath" "" "#include \"views/kit/focus/Ring.h\"")
foreach(tree roomquoted roomangled roombeside roombeneath)
  run_check("${tree}" FAIL "${WORK_DIR}/${tree}/src" "${WORK_DIR}")
endforeach()

# Qt Widgets' headers, outside views/ and inside it.
file(WRITE "${WORK_DIR}/widgets/QPushButton" "")
make_tree("${WORK_DIR}/widgetsclean" "")
file(APPEND "${WORK_DIR}/widgetsclean/src/views/kit/Panel.h" "#include <QPushButton>\n#include <QtWidgets/QLabel>\n")
run_check("widgets in a view" PASS "${WORK_DIR}/widgetsclean/src" "${WORK_DIR}" "${WORK_DIR}/widgets")
make_tree("${WORK_DIR}/widgetsbare" "#include <QPushButton>")
make_tree("${WORK_DIR}/widgetsfolder" "#include <QtWidgets/QLabel>")
foreach(tree widgetsbare widgetsfolder)
  run_check("${tree}" FAIL "${WORK_DIR}/${tree}/src" "${WORK_DIR}" "${WORK_DIR}/widgets")
endforeach()

if(faults)
  message(FATAL_ERROR "The layering check answered wrongly:${faults}")
endif()
message(STATUS "The layering check fails where it must and passes a clean tree")
