# Sanitizers apply to every target, JUCE included, so that ThreadSanitizer sees all
# synchronisation and AddressSanitizer all allocations.
if(FERROWIND_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(FERROWIND_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT FERROWIND_SANITIZER STREQUAL "")
    message(FATAL_ERROR "FERROWIND_SANITIZER must be empty, 'address' or 'thread'")
endif()
