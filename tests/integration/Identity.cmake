# What the bundle declares through the host: identity, layouts, parameters and, for VST3, the
# plug-in's own texts.
include("${CMAKE_CURRENT_LIST_DIR}/HostCheck.cmake")

run_host (out --info)
expect ("${out}" "\nname: Ferrowind 1\\.2\n")
expect ("${out}" "\nmanufacturer: Tolvane\n")
expect ("${out}" "\nplugin-name: Ferrowind 1\\.2\n")
expect ("${out}" "\naccepts-midi: no\nproduces-midi: no\ntail-seconds: 0\n")
expect ("${out}" "\nhas-editor: yes\n")
expect ("${out}" "\nlatency: 16\n")

# Names and default values (normalised) in host order.
set(index 0)
foreach(entry "Global Input Level=0.33" "Global Output Level=1" "Stomp=1" "Stomp Drive=0" "Stomp Tone=0.5"
              "Stomp Level=1" "Quality=0" "Processing Mode=0")
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    expect ("${out}" "name=\"${name}\" value=${value} ")
endforeach()

if(FORMAT STREQUAL "vst3")
    expect ("${out}" "\nversion: 1\\.2\\.0\n")
    expect ("${out}" "\ncategory: Fx\\|Distortion\n")

    # Host order is parameter order; the host adds its bypass at the end.
    string(REGEX MATCHALL "name=\"[^\"]+\"" names "${out}")
    string(REPLACE ";" "," names "${names}")
    expect ("${names}" "name=\"Global Input Level\",name=\"Global Output Level\",name=\"Stomp\",name=\"Stomp Drive\",name=\"Stomp Tone\",name=\"Stomp Level\",name=\"Quality\",name=\"Processing Mode\",name=\"Bypass\"")

    # The plug-in's texts: switches by word, the rest as the normalised value.
    expect ("${out}" "name=\"Global Input Level\" value=0.33 text=\"0.33\"")
    expect ("${out}" "name=\"Stomp\" value=1 text=\"On\"")
    expect ("${out}" "name=\"Stomp Tone\" value=0.5 text=\"0.50\"")
    expect ("${out}" "name=\"Processing Mode\" value=0 text=\"Mono\"")

    run_host (out --text stomp1_on=0 --text stereo_proc=1 --text stomp1_drive=0.5
                  --value stomp1_on=Off --value stomp1_on=off --value stereo_proc=Mono --value stereo_proc=MONO
                  --value stomp1_drive=32 --value global_in_level=5)
    expect ("${out}" "text [0-9]+ 0 \"Off\"")
    expect ("${out}" "text [0-9]+ 1 \"Stereo\"")
    expect ("${out}" "text [0-9]+ 0.5 \"0.50\"")
    expect ("${out}" "value [0-9]+ \"Off\" 0\n")
    expect ("${out}" "value [0-9]+ \"off\" 1\n")
    expect ("${out}" "value [0-9]+ \"Mono\" 0\n")
    expect ("${out}" "value [0-9]+ \"MONO\" 1\n")
    expect ("${out}" "value [0-9]+ \"32\" 0.5\n")
    expect ("${out}" "value [0-9]+ \"5\" 0.5\n")

    # The three layouts, each applied as asked.
    foreach(layout 1x1 1x2 2x2)
        run_host (out --layout ${layout} --info)
        expect ("${out}" "\nchannels: ${layout}\n")
    endforeach()
else()
    # The toolkit's LV2 wrapper has one fixed layout, the buses' default.
    expect ("${out}" "\nlayout 2x2: supported\n")
    expect ("${out}" "\nchannels: 2x2\n")
endif()
