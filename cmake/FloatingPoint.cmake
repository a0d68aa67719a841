# The tone mixer's output must be bit-identical on every build we ship, so the
# compiler may not fuse a multiply and an add into one rounding (an FMA), even
# when it targets a CPU that has them (-march=native).
add_library(orvantel_fp_flags INTERFACE)
target_compile_options(orvantel_fp_flags INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off>
    $<$<CXX_COMPILER_ID:MSVC>:/fp:precise>)
