# Makes a manual page from a program's --help (and, for olmar-cli, from the --help of
# each of its commands), so the page never drifts from what the program says.
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DVERSION=v -DOUT=name.1 -P ManPage.cmake
# writes OUT.gz.

# A sanitizer build runs the programs here too; their leak report is not our help text.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  # Some programs print their help on stderr.
  if(text STREQUAL "")
    set(text "${err}")
  endif()
  if(text STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} ${ARGN} printed no help (exit status ${rc})")
  endif()
  string(REPLACE "\\" "\\e" text "${text}")
  # A line starting with a dot or an apostrophe would be a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${NAME}" upper)
string(REPLACE "-" "\\-" roffname "${NAME}")
help_of(usage --help)
# olmar-cli speaks Russian, so its page does too; the simulators are tools of the developers.
if(NAME STREQUAL "olmar-cli")
  set(h_manual "Команды пользователя")
  set(h_name "ИМЯ")
  set(h_description "ОПИСАНИЕ")
  set(h_commands "КОМАНДЫ")
  set(h_files "ФАЙЛЫ")
  set(h_see "СМОТРИТЕ ТАКЖЕ")
  set(t_home "Домашняя папка установленной программы, если OLMAR_HOME не задана\n(по умолчанию ~/.local/share/olmar): Olmar32.ini, Database/, шаблоны протоколов.\n")
else()
  set(h_manual "User Commands")
  set(h_name "NAME")
  set(h_description "DESCRIPTION")
  set(h_commands "COMMANDS")
  set(h_files "FILES")
  set(h_see "SEE ALSO")
  set(t_home "The program home of an installed program when OLMAR_HOME is not set\n(~/.local/share/olmar by default): Olmar32.ini, Database/, the protocol templates.\n")
endif()
set(page ".TH ${upper} 1 \"\" \"Olmar ${VERSION}\" \"${h_manual}\"\n")
string(APPEND page ".SH ${h_name}\n${roffname} \\- ${SUMMARY}\n")
string(APPEND page ".SH ${h_description}\n.nf\n${usage}.fi\n")

if(NAME STREQUAL "olmar-cli")
  # The command list of the overview, after the heading "Команды:": two spaces, the
  # name, then its summary. A page without it would silently lose every command.
  string(FIND "${usage}" "\nКоманды:\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} --help has no command list (\"Команды:\")")
  endif()
  string(SUBSTRING "${usage}" ${at} -1 list)
  string(REGEX MATCHALL "\n  [a-z][a-z-]+  " lines "${list}")
  if(NOT lines)
    message(FATAL_ERROR "${PROGRAM} --help lists no commands")
  endif()
  string(APPEND page ".SH ${h_commands}\n")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" command)
    help_of(text ${command} --help)
    string(APPEND page ".SS ${command}\n.nf\n${text}.fi\n")
  endforeach()
endif()

string(APPEND page ".SH ${h_files}\n.TP\n.I $XDG_DATA_HOME/olmar\n${t_home}")
string(APPEND page ".SH ${h_see}\n.BR olmar (1),\n.BR olmar\\-cli (1),\n.BR metersim (1)\n")
file(WRITE "${OUT}" "${page}")
execute_process(COMMAND gzip -9nf "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${OUT} failed")
endif()
