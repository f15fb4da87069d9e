# SPDX-License-Identifier: GPL-3.0-or-later
# Runs PROGRAM with one ARGUMENT and writes its standard output to OUTPUT
# (then OUTPUT.gz, without a time stamp, when GZIP is set).
#   cmake -DPROGRAM=... -DARGUMENT=... -DOUTPUT=... [-DGZIP=ON] -P RunToFile.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
# A sanitizer build's brimzel-cli: what the toolkit keeps until exit is no
# reason to fail the build.
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} detect_leaks=0)
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${PROGRAM} ${ARGUMENT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} failed: ${result}")
endif()
if(GZIP)
  find_program(gzip_program gzip REQUIRED)
  execute_process(COMMAND ${gzip_program} -9 -n -f ${OUTPUT} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${OUTPUT} failed: ${result}")
  endif()
endif()
