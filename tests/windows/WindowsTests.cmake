# Tests of the Windows build only. They run on the Linux machine that cross-builds: the PE
# checks natively (objdump), everything else under Wine (CMAKE_CROSSCOMPILING_EMULATOR), with an
# X display and a running Wine server that scripts/windows.sh provides.

# --- What the binaries ask of Windows and what the plugin offers ----------------------------
if(CMAKE_OBJDUMP)
    set(QOR_OBJDUMP ${CMAKE_OBJDUMP})
else()
    find_program(QOR_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
endif()
set(QOR_PE_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckPeInterface.cmake)
set(QOR_WINDOWS_PLUGINS QorPyrella)
if(TARGET QorKey)
    list(APPEND QOR_WINDOWS_PLUGINS QorKey)
endif()
foreach(plugin ${QOR_WINDOWS_PLUGINS})
    add_test(NAME windows.plugin_interface.${plugin}
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QOR_OBJDUMP} -DFILE=$<TARGET_FILE:${plugin}>
                "-DEXPORTS=plugMain;SetLogCallback" "-DREQUIRED_IMPORTS=KERNEL32.dll;OPENGL32.dll"
                -P ${QOR_PE_CHECK})
endforeach()
set(QOR_WINDOWS_PROGRAMS fx_unit_tests fx_gl_tests)
if(TARGET fx_key_gl_tests)
    list(APPEND QOR_WINDOWS_PROGRAMS fx_key_unit_tests fx_key_gl_tests)
endif()
if(TARGET qor-host)
    list(APPEND QOR_WINDOWS_PROGRAMS qor-host)
endif()
foreach(program ${QOR_WINDOWS_PROGRAMS})
    add_test(NAME windows.system_imports.${program}
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QOR_OBJDUMP} -DFILE=$<TARGET_FILE:${program}>
                -P ${QOR_PE_CHECK})
endforeach()

# --- A render of the built-in performer matches the Linux build's ---------------------------
# Both qor-host builds render the same frames with the host's clock; fx_render_match compares
# them (its source says which tolerance and why).
if(TARGET qor-host)
    set(QOR_REFERENCE_HOST "" CACHE FILEPATH "The Linux build's qor-host, which renders the reference")
    set(QOR_REFERENCE_PLUGIN "" CACHE FILEPATH "The Linux build's QorPyrella.so")

    add_executable(fx_render_match ${CMAKE_CURRENT_LIST_DIR}/RenderMatchTest.cpp)
    target_link_libraries(fx_render_match PRIVATE qorhost GTest::gtest)
    qor_warnings(fx_render_match)

    if(QOR_REFERENCE_HOST AND QOR_REFERENCE_PLUGIN)
        set(work ${CMAKE_CURRENT_BINARY_DIR}/render-match)
        file(MAKE_DIRECTORY ${work})
        add_test(NAME render_match.clean COMMAND ${CMAKE_COMMAND} -E rm -rf linux windows
                 WORKING_DIRECTORY ${work})
        set_tests_properties(render_match.clean PROPERTIES FIXTURES_SETUP render_match_clean)

        # The qor-host render options of each case.
        set(QOR_RENDER_performer --size 320x180 --frames 16)
        set(QOR_RENDER_performer_ice_resized --size 256x144 --frames 12 --param Palette=Ice
            --param "Edge Glow=0.8" --resize-at 7:192x108)
        foreach(name performer performer_ice_resized)
            set(fields ${QOR_RENDER_${name}})
            add_test(NAME render_match.${name}.linux
                     COMMAND ${QOR_REFERENCE_HOST} render ${QOR_REFERENCE_PLUGIN} ${fields}
                             --out linux/${name}
                     WORKING_DIRECTORY ${work})
            add_test(NAME render_match.${name}.windows
                     COMMAND qor-host render $<TARGET_FILE:QorPyrella> ${fields} --out windows/${name}
                     WORKING_DIRECTORY ${work})
            set_tests_properties(render_match.${name}.linux render_match.${name}.windows PROPERTIES
                ENVIRONMENT FX_DEMO_CLOCK=1
                FIXTURES_REQUIRED render_match_clean
                FIXTURES_SETUP render_match_${name}
                TIMEOUT 300)
            add_test(NAME render_match.${name}
                     COMMAND fx_render_match linux/${name} windows/${name}
                     WORKING_DIRECTORY ${work})
            set_tests_properties(render_match.${name} PROPERTIES
                FIXTURES_REQUIRED render_match_${name} TIMEOUT 300)
        endforeach()
    else()
        add_test(NAME render_match COMMAND ${CMAKE_COMMAND} -E echo
                 "render comparison skipped: no Linux reference (configure with QOR_REFERENCE_HOST and QOR_REFERENCE_PLUGIN, as scripts/windows.sh does)")
        set_tests_properties(render_match PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
    endif()
endif()
