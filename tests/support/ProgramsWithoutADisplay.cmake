# Runs whole test programs without a display, each as a developer might run
# it (it must skip what needs a window and pass the rest, never crash) and as
# the test command runs it (it must fail with the reason):
#   cmake "-DPROGRAMS=<code>^<program>[^<argument>...]|..." -P ProgramsWithoutADisplay.cmake
# <code> is the exit code without BRIMWICK_REQUIRE_DISPLAY: 77 when every
# test skipped, 0 when some passed and the rest skipped.
string(REPLACE "|" ";" entries "${PROGRAMS}")
foreach(entry ${entries})
    string(REPLACE "^" ";" command "${entry}")
    list(POP_FRONT command expected_code)

    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=BRIMWICK_REQUIRE_DISPLAY ${command}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT code STREQUAL expected_code)
        message(FATAL_ERROR "${command} without a display: exit code ${code}, expected ${expected_code}:\n${out}")
    endif()

    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY BRIMWICK_REQUIRE_DISPLAY=1 ${command}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT code STREQUAL "1" OR NOT out MATCHES "BRIMWICK_REQUIRE_DISPLAY asks for one")
        message(FATAL_ERROR "${command} without a display but with BRIMWICK_REQUIRE_DISPLAY: exit code ${code}, "
                            "expected 1 and the reason:\n${out}")
    endif()
endforeach()
