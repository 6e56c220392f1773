# Installs the build into a fresh prefix and checks what a user gets there:
# the program converts the example as the build's own program does, and the
# manual page renders.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(prog ${WORK_DIR}/prefix/bin/crmset2rdf)
set(page ${WORK_DIR}/prefix/share/man/man1/crmset2rdf.1)
foreach(f ${prog} ${page})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

execute_process(COMMAND ${prog} ${SOURCE_DIR}/examples/museum.crm ${WORK_DIR}/museum.rdf
                RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60 INPUT_FILE /dev/null)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "the installed program failed: ${rc} ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/museum.rdf
                        ${BUILD_DIR}/examples/museum.rdf RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed program's output differs from the build's")
endif()

find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=80 ${MAN} -l ${page}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT text MATCHES "crmset2rdf \\[options\\] fileIn fileOut")
    message(FATAL_ERROR "man -l failed: ${rc} ${err}")
  endif()
else()
  message(STATUS "man is not installed: the page was not rendered")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
