# Read by cpack for every package it makes, whatever the shell that runs it
# has set, so that one commit and one SOURCE_DATE_EPOCH give the same bytes
# on every machine.

# A zip entry's time is local time: taken in UTC, it is the same in every
# time zone.
set(ENV{TZ} UTC)

# Without dpkg-shlibdeps, CPack would make a .deb with no Depends at all and
# say so in one line that is easily missed.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Found means executable, as CPack's own search for it has it.
  cmake_policy(SET CMP0109 NEW)
  find_program(CMPFLAGS_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT CMPFLAGS_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps, from Debian's "
      "dpkg-dev package, to work out the package's dependencies")
  endif()
endif()
