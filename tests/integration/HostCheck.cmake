# Helpers of the integration checks, run as `cmake -P` scripts by ctest. The test passes HOST (the
# console host), BUNDLE (the built bundle), FORMAT (vst3 or lv2) and WORK (a folder of its own).

file(MAKE_DIRECTORY "${WORK}")

# Runs the host on the bundle with the given arguments in WORK; the output goes to out_var and
# to the test log.
function(run_host out_var)
    execute_process(COMMAND "${HOST}" "${BUNDLE}" ${ARGN}
        WORKING_DIRECTORY "${WORK}"
        OUTPUT_VARIABLE out
        ERROR_VARIABLE err
        RESULT_VARIABLE rc
        TIMEOUT 600)
    message("$ ferrowind_plugin_host ${FORMAT} ${ARGN}\n${out}${err}")

    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the host failed: ${rc}")
    endif()

    set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect output regex)
    string(REGEX MATCH "${regex}" found "${output}")

    if(found STREQUAL "")
        message(FATAL_ERROR "expected output matching: ${regex}")
    endif()
endfunction()

# The number after `key=` in the line of the host's output that starts with `line_start`.
function(field out_var output line_start key)
    string(REGEX MATCH "${line_start}[^\n]* ${key}=([^ \n]+)" found "${output}")

    if(found STREQUAL "")
        message(FATAL_ERROR "no ${key} in a line starting ${line_start}")
    endif()

    set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

function(expect_identical output first second)
    expect ("${output}" "compare ${first} ${second} offset [-0-9]+: max-difference=0 ")
endfunction()
