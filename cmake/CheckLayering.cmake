# Checks that the plugin's includes only point down its layers:
#   platform, gl  <  ffgl  <  framework  <  effects  <  plugin
# A file may include headers of its own folder and of the folders below it. Run as
#   cmake -DROOT=<source folder> -P CheckLayering.cmake
set(rank_platform 0)
set(rank_gl 0)
set(rank_ffgl 1)
set(rank_framework 2)
set(rank_effects 3)
set(rank_plugin 4)
set(layers platform gl ffgl framework effects plugin)

set(faults "")
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
    foreach(path IN LISTS files)
        file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" target "${line}")
            if(NOT target MATCHES "/")
                continue() # a header beside the file
            endif()
            string(REGEX REPLACE "/.*$" "" folder "${target}")
            if(NOT DEFINED rank_${folder})
                continue()
            endif()
            # platform and gl share the bottom rank but do not include each other's headers.
            set(upward FALSE)
            if(rank_${folder} GREATER rank_${layer})
                set(upward TRUE)
            elseif(rank_${layer} EQUAL 0 AND NOT folder STREQUAL layer AND NOT folder STREQUAL "platform")
                set(upward TRUE)
            endif()
            if(upward)
                file(RELATIVE_PATH shown "${ROOT}" "${path}")
                string(APPEND faults "  ${shown} includes ${target}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

# The host programs are outside hosts: they speak to plugins through the binary interface alone
# (ffgl/FFGL.h) and share only the bottom layers with them.
file(GLOB_RECURSE files "${ROOT}/host/*.h" "${ROOT}/host/*.cpp")
foreach(path IN LISTS files)
    file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" target "${line}")
        if(target MATCHES "^(framework|effects|plugin)/" OR (target MATCHES "^ffgl/" AND NOT target STREQUAL "ffgl/FFGL.h"))
            file(RELATIVE_PATH shown "${ROOT}" "${path}")
            string(APPEND faults "  ${shown} includes ${target} (a host links no plugin code)\n")
        endif()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes that point up a layer:\n${faults}")
endif()
message(STATUS "Includes point down: ${layers}; host: the bottom layers and ffgl/FFGL.h")
