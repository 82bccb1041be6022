# Runs a drawing test program (PROGRAM, its tests chosen by FILTER) without a
# display, once as the test command runs it and once as a developer might:
#   cmake -DPROGRAM=<program> -DFILTER=<gtest filter> -P WithoutADisplay.cmake
# The first must fail with the reason, the second skip (exit code 77).
function(run_without_display expected_code expected_text)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${ARGN} ${PROGRAM} --gtest_filter=${FILTER}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT code STREQUAL expected_code OR NOT out MATCHES "${expected_text}")
        message(FATAL_ERROR "${ARGN}: exit code ${code}, expected ${expected_code} and \"${expected_text}\":\n${out}")
    endif()
endfunction()

run_without_display(1 "BRIMWICK_REQUIRE_DISPLAY asks for one" BRIMWICK_REQUIRE_DISPLAY=1)
run_without_display(77 "every test skipped" --unset=BRIMWICK_REQUIRE_DISPLAY)
