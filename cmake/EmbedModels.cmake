# Script mode: cmake -DOUTPUT=<file.cpp> -DGENERAL=<a.tflite> -DLANDSCAPE=<b.tflite> -P EmbedModels.cmake
# Writes a source file holding Qor Key's two segmentation models as byte arrays behind
# key::embeddedModel() (effects/key/EmbeddedModels.h). The output is rewritten only when its
# content changes, so a configure that unpacks the same models again rebuilds nothing.
set(body "// Generated from the segmentation models by cmake/EmbedModels.cmake. Do not edit.\n")
string(APPEND body "#include \"effects/key/EmbeddedModels.h\"\n\nnamespace key {\nnamespace {\n\n")
foreach(name IN ITEMS GENERAL LANDSCAPE)
    file(READ "${${name}}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
    get_filename_component(file "${${name}}" NAME)
    string(APPEND body "// ${file}\nconst uint8_t k${name}[] = {\n${bytes}};\n\n")
endforeach()
string(APPEND body "} // namespace\n\nModelBytes embeddedModel(EmbeddedModel which) {\n")
string(APPEND body "    switch (which) {\n")
string(APPEND body "    case EmbeddedModel::General: return {kGENERAL, sizeof(kGENERAL)};\n")
string(APPEND body "    case EmbeddedModel::Landscape: return {kLANDSCAPE, sizeof(kLANDSCAPE)};\n")
string(APPEND body "    }\n    return {};\n}\n\n} // namespace key\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
