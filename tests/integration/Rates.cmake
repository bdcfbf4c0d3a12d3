# A guitar phrase through the plug-in at every common rate, with both quality settings: finite,
# processed, and with the latency of the path the rate and quality select.
include("${CMAKE_CURRENT_LIST_DIR}/HostCheck.cmake")

foreach(rate 44100 48000 88200 96000 176400 192000)
    foreach(quality 0 1)
        set(name "r${rate}q${quality}")
        run_host (out --rate ${rate} --write-phrase phrase${rate}.wav 0.5 --set ovrsampling_type=${quality}
                      --set stomp1_drive=0.5 --render phrase${rate}.wav ${name}.wav --latency
                      --compare phrase${rate}.wav ${name}.wav)

        expect ("${out}" "rendered ${name}.wav: samples=[0-9]+ channels=2 [^\n]* nonfinite=0 ")
        field (peak "${out}" "rendered ${name}.wav" peak)
        if(NOT peak GREATER 0.05 OR peak GREATER 5)
            message(FATAL_ERROR "peak ${peak} at ${rate} Hz, quality ${quality}")
        endif()

        # Oversampled below 48 kHz whatever the quality, and above it with quality 1 only.
        if(quality EQUAL 1 OR rate LESS_EQUAL 48000)
            expect ("${out}" "\nlatency: 16\n")
        else()
            expect ("${out}" "\nlatency: 0\n")
        endif()

        field (difference "${out}" "compare phrase${rate}.wav ${name}.wav" max-difference)
        if(NOT difference GREATER 0.01)
            message(FATAL_ERROR "the output at ${rate} Hz is the dry input")
        endif()
    endforeach()
endforeach()
