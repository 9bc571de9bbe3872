# Makes OUTPUT, rows of C++ initialisers for the flags tests, from INPUT,
# the table of words the page's tests read too:
#   {first, second, "32-bit word", "16-bit word", "8-bit word", 0bNZCV},
# A row that does not have exactly six fields of the right form stops the
# build, so a table the two readers would read differently cannot pass.

foreach(var INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "FlagsWords.cmake: ${var} is not set")
  endif()
endforeach()

file(STRINGS ${INPUT} lines)
set(rows "// Made from ${INPUT}; edit that instead.\n")
set(count 0)
string(REPEAT "[01]" 16 word)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields length)
  if(NOT length EQUAL 6)
    message(FATAL_ERROR "${INPUT}: six fields expected: ${line}")
  endif()
  list(GET fields 0 first)
  list(GET fields 1 second)
  list(GET fields 2 at32)
  list(GET fields 3 at16)
  list(GET fields 4 at8)
  list(GET fields 5 nzcv)
  if(NOT first MATCHES "^[0-9]+$" OR NOT second MATCHES "^[0-9]+$"
     OR NOT at32 MATCHES "^${word}$" OR NOT at16 MATCHES "^${word}$"
     OR NOT at8 MATCHES "^${word}$" OR NOT nzcv MATCHES "^[01][01][01][01]$")
    message(FATAL_ERROR "${INPUT}: not operands, three words and NZCV: ${line}")
  endif()
  string(APPEND rows "{${first}u, ${second}u, \"${at32}\", \"${at16}\", \"${at8}\", 0b${nzcv}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no rows")
endif()
# Written only when it changes, so that an unchanged table rebuilds nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${rows}" @ONLY)
