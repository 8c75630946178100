# One run of a program, run by CTest with cmake -P: COMMAND (a list, its
# runner first, if any) must exit with STATUS and print what the regular
# expressions OUT and ERR match, each whole, carriage returns removed, and
# Wine's own lines left out of stderr: its loader's, its debug channels',
# and its debugger's report of a crash, from its first line to its last,
# but for zelhost's own lines in it (tests/cases.py leaves out the same).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
set(printed "${err}")
# Each line of `err` after a newline, which the first lacks, until the end.
set(err "\n${err}")
while(TRUE)
  string(FIND "${err}" "\nUnhandled exception: " first)
  string(FIND "${err}" "\n    Host version: " last)
  if(first EQUAL -1 OR last LESS first)
    break()
  endif()
  string(SUBSTRING "${err}" 0 ${first} kept)
  math(EXPR length "${last} - ${first}")
  string(SUBSTRING "${err}" ${first} ${length} report)
  string(SUBSTRING "${err}" ${last} -1 after)
  # zelhost's lines in the report kept, one at a time.
  string(FIND "${report}" "\nzelhost: " at)
  while(NOT at EQUAL -1)
    string(SUBSTRING "${report}" ${at} -1 report)
    string(SUBSTRING "${report}" 1 -1 rest)
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      string(LENGTH "${report}" end)
    else()
      math(EXPR end "${end} + 1")
    endif()
    string(SUBSTRING "${report}" 0 ${end} line)
    string(APPEND kept "${line}")
    string(SUBSTRING "${report}" ${end} -1 report)
    string(FIND "${report}" "\nzelhost: " at)
  endwhile()
  # The report's last line left out.
  string(SUBSTRING "${after}" 1 -1 after)
  string(FIND "${after}" "\n" end)
  if(end EQUAL -1)
    set(after "")
  else()
    string(SUBSTRING "${after}" ${end} -1 after)
  endif()
  set(err "${kept}${after}")
endwhile()
string(REGEX REPLACE "\n(wine: |[0-9a-f][0-9a-f][0-9a-f][0-9a-f]:(err|fixme|warn|trace):)[^\n]*" "" err "${err}")
string(SUBSTRING "${err}" 1 -1 err)
if(NOT status STREQUAL STATUS OR NOT out MATCHES "^${OUT}$" OR NOT err MATCHES "^${ERR}$")
  # What Wine printed besides is shown too: it may say why the program
  # never ran.
  message(FATAL_ERROR "status ${status} (not ${STATUS}), stdout \"${out}\", stderr \"${err}\"; "
                      "all of stderr, Wine's lines among it: \"${printed}\"")
endif()
