# Builds the native program with the flags model forced, as the model
# preset does, for the browser tests to compare the page with: the web
# preset stands alone. The host's own compiler, not Emscripten's; only the
# program, no tests. Run as the fixture the browser tests require, so that
# it is built again (in seconds, and only what changed) whenever they run.
#   cmake -DSOURCE=... -DBUILD=... -P BuildNative.cmake
foreach(var SOURCE BUILD)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildNative.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja
      -DCMAKE_BUILD_TYPE=Release -DCMPFLAGS_FLAGS_SOURCE=model -DCMPFLAGS_HARDEN=ON
      -DBUILD_TESTING=OFF
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "The native model build could not be configured in ${BUILD}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target cmpflags RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "The native model build failed in ${BUILD}")
endif()
