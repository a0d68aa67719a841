# Writes a C++ source that holds text files as strings, for a program that
# shows them (the sequences window's Help pages):
#   cmake -DOUTPUT=file.cpp -DNAMESPACE=name -DINPUTS="a.md;b.md" -P EmbedText.cmake
# Each file becomes `const char* const <namespace>::<stem>` (its name up to
# the first dot, dashes as underscores).
set(source "// Made by cmake/EmbedText.cmake from the files it names: do not edit.\nnamespace ${NAMESPACE}\n{\n")
foreach(input IN LISTS INPUTS)
    file(READ "${input}" text)
    get_filename_component(stem "${input}" NAME_WE)
    string(REPLACE "-" "_" stem "${stem}")
    string(FIND "${text}" ")orvantel_text\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${input} holds the string's closing delimiter")
    endif()
    string(APPEND source "extern const char* const ${stem};\nconst char* const ${stem} = R\"orvantel_text(${text})orvantel_text\";\n")
endforeach()
string(APPEND source "} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
