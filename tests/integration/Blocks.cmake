# The output does not depend on how the host cuts the blocks: single samples, odd sizes,
# sizes that vary from block to block, and (VST3) blocks larger than prepared, after which the
# host prepares again at the same rate, which must change nothing.
include("${CMAKE_CURRENT_LIST_DIR}/HostCheck.cmake")

set(settings --set stereo_proc=1 --set stomp1_drive=1 --set ovrsampling_type=1)
set(patterns 1 7 "3,500,64,1" "random:1:512:3")
if(FORMAT STREQUAL "vst3")
    list(APPEND patterns 4096 "random:1:3000:5")
endif()

set(args --rate 44100 --block 512 --write-phrase phrase.wav 1.5 ${settings} --render phrase.wav reference.wav)
set(index 0)
foreach(pattern IN LISTS patterns)
    list(APPEND args --fresh ${settings} --blocks ${pattern} --render phrase.wav blocks${index}.wav
                     --compare reference.wav blocks${index}.wav)
    math(EXPR index "${index} + 1")
endforeach()

run_host (out ${args})
expect ("${out}" "rendered reference.wav: [^\n]* nonfinite=0 ")

math(EXPR last "${index} - 1")
foreach(i RANGE ${last})
    expect_identical ("${out}" reference.wav blocks${i}.wav)
endforeach()
