# Warnings for our own targets only; JUCE and Eigen are compiled or included as system code.
add_library(ferrowind_warnings INTERFACE)
target_compile_options(ferrowind_warnings INTERFACE -Wall -Wextra)

# Every library of ours that ends up inside a plug-in binary keeps its symbols hidden, so that
# two plug-ins in one host never bind to each other's copies.
function(ferrowind_hidden_library target)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        POSITION_INDEPENDENT_CODE ON)
endfunction()
