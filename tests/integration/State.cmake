# State saved through the host restores in a new instance, values and all, and saves the same
# bytes again.
include("${CMAKE_CURRENT_LIST_DIR}/HostCheck.cmake")

run_host (out --set stomp1_drive=0.75 --set stomp1_tone=0.25 --set stomp1_level=0.5 --set global_in_level=0.8
              --set global_out_level=0.4 --set ovrsampling_type=1 --set stereo_proc=1 --set stomp1_on=0
              --save-state first.state
              --fresh --params --load-state first.state --params --save-state second.state)

# The values after the restore (the second listing).
string(FIND "${out}" "loaded first.state" restored)
string(SUBSTRING "${out}" ${restored} -1 after)
foreach(entry "Stomp Drive=0.75" "Stomp Tone=0.25" "Stomp Level=0.5" "Global Input Level=0.8"
              "Global Output Level=0.4" "Quality=1" "Processing Mode=1" "Stomp=0")
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    expect ("${after}" "name=\"${name}\" value=${value} ")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/first.state" "${WORK}/second.state"
    RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
    message(FATAL_ERROR "the restored instance saves another state")
endif()
