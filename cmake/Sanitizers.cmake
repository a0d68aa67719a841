# Whole-build instrumentation, framework included: sanitizers for the test
# builds (ORVANTEL_SANITIZERS), and the fuzzer's coverage for the fuzz build.
set(orvantelInstrumentation "")

if(ORVANTEL_SANITIZERS)
    list(APPEND orvantelInstrumentation -fsanitize=${ORVANTEL_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

if(ORVANTEL_FUZZ)
    list(APPEND orvantelInstrumentation -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

if(orvantelInstrumentation)
    add_compile_options(${orvantelInstrumentation})
    string(REPLACE "fuzzer-no-link," "" linkInstrumentation "${orvantelInstrumentation}")
    add_link_options(${linkInstrumentation})
endif()
