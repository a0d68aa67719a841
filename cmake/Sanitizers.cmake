# Whole-build instrumentation, framework included: sanitizers for the test
# builds (ORVANTEL_SANITIZERS), and the fuzzer's coverage for the fuzz build.
# The fuzz build is an AddressSanitizer + UndefinedBehaviorSanitizer build with
# coverage on top, and serves the sanitizer tests too: one compile of the
# framework for both.
if(ORVANTEL_FUZZ AND NOT ORVANTEL_SANITIZERS)
    set(ORVANTEL_SANITIZERS address,undefined)
endif()

if(ORVANTEL_SANITIZERS)
    set(orvantelCoverage "")
    if(ORVANTEL_FUZZ)
        set(orvantelCoverage fuzzer-no-link,)
    endif()
    add_compile_options(-fsanitize=${orvantelCoverage}${ORVANTEL_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${ORVANTEL_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # clang links its AddressSanitizer runtime into programs only: a plug-in,
    # run in a regular host with the runtime preloaded, names the shared one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND ORVANTEL_SANITIZERS MATCHES "address")
        set(sharedObject $<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>>)
        add_link_options($<${sharedObject}:-shared-libasan>)
    endif()
endif()
