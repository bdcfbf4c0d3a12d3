# The reported latency follows the path the engine runs, and the host's bypass passes the dry
# input delayed by exactly that latency, in every layout the format offers.
include("${CMAKE_CURRENT_LIST_DIR}/HostCheck.cmake")

run_host (out --rate 48000 --latency --rate 96000 --latency --set ovrsampling_type=1 --latency
              --set stomp1_on=0 --latency --rate 44100 --set stomp1_on=1 --latency)
string(REGEX MATCHALL "latency: [0-9]+" latencies "${out}")
if(NOT latencies STREQUAL "latency: 16;latency: 0;latency: 16;latency: 0;latency: 16")
    message(FATAL_ERROR "latencies: ${latencies}")
endif()

if(FORMAT STREQUAL "vst3")
    set(layouts 1x1 1x2 2x2)
else()
    set(layouts 2x2)
endif()

foreach(layout IN LISTS layouts)
    foreach(rate 48000 96000)
        set(name "bypass${layout}at${rate}")
        run_host (out --layout ${layout} --rate ${rate} --write-phrase phrase.wav 0.5 --latency
                      --bypass on --render phrase.wav ${name}.wav)
        string(REGEX MATCH "latency: ([0-9]+)" found "${out}")
        set(latency ${CMAKE_MATCH_1})
        run_host (out --compare phrase.wav ${name}.wav -${latency})
        expect_identical ("${out}" phrase.wav ${name}.wav)
    endforeach()
endforeach()
