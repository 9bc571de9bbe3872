# Runs PROGRAM (behind EMULATOR, a |-separated command, when set) with INPUT
# as its standard input, for at most TIMEOUT seconds (default 45), and
# requires exit status 0 and a standard output equal to the file EXPECTED,
# byte for byte.
#
# WINDOWS_CONSOLE: the program is a Windows build. Its lines end in CRLF and
# its closing is the command processor's own "pause", which prints its text
# even off a terminal: "Press any key to continue . . . " in Windows' own
# cmd, "Press any key to continue... " in wine's. Those two differences, and
# no others, are allowed, and one of the two pause texts is required.

foreach(var PROGRAM INPUT EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunTranscript.cmake: ${var} is not set")
  endif()
endforeach()

set(command ${PROGRAM})
if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  set(command ${emulator} ${PROGRAM})
endif()

# Below CTest's own timeout, so that a hang is a failure here and the program
# is killed, instead of CTest killing cmake and leaving the program running.
if(NOT DEFINED TIMEOUT)
  set(TIMEOUT 45)
endif()
execute_process(COMMAND ${command}
  INPUT_FILE ${INPUT}
  OUTPUT_VARIABLE actual
  RESULT_VARIABLE status
  TIMEOUT ${TIMEOUT})
file(READ ${EXPECTED} expected)

# The pause text must be there: a build whose closing lost its "pause" would
# otherwise pass.
set(pause_missing FALSE)
if(WINDOWS_CONSOLE)
  string(REPLACE "\r\n" "\n" actual "${actual}")
  set(pause_missing TRUE)
  string(LENGTH "${actual}" actual_length)
  foreach(pause_text "Press any key to continue . . . " "Press any key to continue... ")
    string(LENGTH "${pause_text}" pause_length)
    math(EXPR head_length "${actual_length} - ${pause_length}")
    if(head_length GREATER_EQUAL 0)
      string(SUBSTRING "${actual}" ${head_length} -1 tail)
      if(tail STREQUAL pause_text)
        string(SUBSTRING "${actual}" 0 ${head_length} actual)
        set(pause_missing FALSE)
        break()
      endif()
    endif()
  endforeach()
endif()

set(failed FALSE)
if(NOT status STREQUAL "0")
  message(SEND_ERROR "exit status: expected 0, got ${status}")
  set(failed TRUE)
endif()
if(pause_missing)
  message(SEND_ERROR "the command processor's pause text is missing at the end")
  set(failed TRUE)
endif()
if(NOT actual STREQUAL expected)
  message(SEND_ERROR "standard output differs from ${EXPECTED}")
  set(failed TRUE)
endif()
if(failed)
  message("---- expected ----\n${expected}---- actual ----\n${actual}---- end ----")
endif()
