# Runs Qt's lupdate over src/ and fails when a text shown to the user would not reach a translator
# under the context the program looks it up in: lupdate's own warnings (a tr() it files under a
# class without a context of its own), and any translation call whose text is not written out as a
# literal, which lupdate passes over without a word.
#   cmake -DLUPDATE=<lupdate> -DSOURCE_DIR=<src folder> -DWORK_DIR=<scratch folder> -P CheckTranslations.cmake

cmake_minimum_required(VERSION 3.20)

foreach(var LUPDATE SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(
  COMMAND "${LUPDATE}" "${SOURCE_DIR}" -I "${SOURCE_DIR}" -extensions cpp,h -locations none -no-obsolete
          -ts "${WORK_DIR}/ripwell.ts"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result}):\n${output}")
endif()

set(faults "")
string(REPLACE "\n" ";" output_lines "${output}")
foreach(line IN LISTS output_lines)
  # lupdate's warnings name the file and line: "/path/File.cpp:42: Class 'X' lacks Q_OBJECT macro".
  if(line MATCHES "^[^ ].*:[0-9]+: ")
    list(APPEND faults "${line}")
  endif()
endforeach()

file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  # A text handed on in a variable: QCoreApplication::translate("Context", text) or X::tr(text).
  string(REGEX MATCHALL "translate\\([ \t\r\n]*\"[^\"]*\"[ \t\r\n]*,[ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" passed "${text}")
  string(REGEX MATCHALL "[^A-Za-z0-9_]tr\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*[,)]" handed "${text}")
  foreach(call IN LISTS passed handed)
    string(REGEX REPLACE "[ \t\r\n]+" " " call "${call}")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    list(APPEND faults "${shown}: a translation call lupdate cannot read: ${call}")
  endforeach()
endforeach()

file(STRINGS "${WORK_DIR}/ripwell.ts" messages REGEX "<source>")
list(LENGTH messages extracted)
if(faults)
  list(JOIN faults "\n" report)
  message(FATAL_ERROR "Texts that do not reach a translator as the program looks them up:\n${report}")
endif()
if(extracted EQUAL 0)
  message(FATAL_ERROR "lupdate found no texts in ${SOURCE_DIR}")
endif()
message(STATUS "lupdate extracted ${extracted} texts")
