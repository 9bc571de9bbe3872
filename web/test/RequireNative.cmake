# Fails, saying what to do, when the native model build that the browser
# tests compare the page with is not there.
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "The browser tests compare the page with the native model build, "
    "which is not at ${PROGRAM}: build it first with "
    "cmake --workflow --preset model (or cmake --preset model && cmake --build --preset model), "
    "or name another with -DCMPFLAGS_NATIVE_MODEL_PROGRAM=...")
endif()
