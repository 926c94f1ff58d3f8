# Builds one layer probe and checks the outcome: with COMPILES "yes" it must build; with "no"
# the compiler must stop at HEADER because no include directory of the probe holds it.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(FIND "${output}" "${HEADER}: No such file or directory" gcc_missing)
string(FIND "${output}" "'${HEADER}' file not found" clang_missing)
if(COMPILES)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${TARGET} should compile with ${HEADER}:\n${output}")
    endif()
elseif(result EQUAL 0)
    message(FATAL_ERROR "${TARGET} compiled although ${HEADER} lies in a layer above its library")
elseif(gcc_missing EQUAL -1 AND clang_missing EQUAL -1)
    message(FATAL_ERROR "${TARGET} failed, but not for want of ${HEADER}:\n${output}")
else()
    message(STATUS "${TARGET}: ${HEADER} is out of reach, as it must be")
endif()
