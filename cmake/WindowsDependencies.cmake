# The Windows build's third-party libraries, compiled statically from their released sources:
# GLEW and libpng as Debian's source packages unpack them (scripts/windows-sources.sh puts them in
# QOR_WINDOWS_SOURCES), zlib from Debian's mingw-w64 package, GoogleTest from the sources Debian's
# libgtest-dev installs. They provide the same target names as the Linux packages' CMake modules.

set(QOR_WINDOWS_SOURCES "${CMAKE_SOURCE_DIR}/build/windows-sources" CACHE PATH
    "Unpacked source packages of GLEW and libpng (scripts/windows-sources.sh)")

function(qor_source_tree out package probe)
    set(dir "${QOR_WINDOWS_SOURCES}/${package}/source")
    if(NOT EXISTS "${dir}/${probe}")
        message(FATAL_ERROR "No ${package} source in ${dir}: run scripts/windows-sources.sh "
                            "(or set QOR_WINDOWS_SOURCES)")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Warnings of third-party code are theirs to fix, not ours.
function(qor_third_party target)
    target_compile_options(${target} PRIVATE -w)
endfunction()

# --- GLEW: one C file; GLEW_STATIC for it and for everything that includes glew.h -----------
qor_source_tree(QOR_GLEW_DIR glew src/glew.c)
add_library(qor_glew STATIC ${QOR_GLEW_DIR}/src/glew.c)
target_include_directories(qor_glew SYSTEM PUBLIC ${QOR_GLEW_DIR}/include)
target_compile_definitions(qor_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
target_link_libraries(qor_glew PUBLIC opengl32)
qor_third_party(qor_glew)
add_library(GLEW::GLEW ALIAS qor_glew)

# --- zlib, for libpng -----------------------------------------------------------------------
find_library(QOR_ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(QOR_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(qor_zlib STATIC IMPORTED)
set_target_properties(qor_zlib PROPERTIES IMPORTED_LOCATION ${QOR_ZLIB_STATIC}
                                          INTERFACE_INCLUDE_DIRECTORIES ${QOR_ZLIB_INCLUDE})

# --- libpng, with its prebuilt default configuration ----------------------------------------
qor_source_tree(QOR_PNG_DIR libpng1.6 png.c)
set(QOR_PNG_CONFIG_DIR ${CMAKE_BINARY_DIR}/third-party/libpng)
configure_file(${QOR_PNG_DIR}/scripts/pnglibconf.h.prebuilt ${QOR_PNG_CONFIG_DIR}/pnglibconf.h COPYONLY)
set(QOR_PNG_SOURCES)
foreach(name png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
             pngtrans pngwio pngwrite pngwtran pngwutil)
    list(APPEND QOR_PNG_SOURCES ${QOR_PNG_DIR}/${name}.c)
endforeach()
add_library(qor_png STATIC ${QOR_PNG_SOURCES})
target_include_directories(qor_png SYSTEM PUBLIC ${QOR_PNG_DIR} ${QOR_PNG_CONFIG_DIR})
target_link_libraries(qor_png PUBLIC qor_zlib)
qor_third_party(qor_png)
add_library(PNG::PNG ALIAS qor_png)

# --- GoogleTest -----------------------------------------------------------------------------
if(QOR_BUILD_TESTS)
    set(QOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (libgtest-dev)")
    if(NOT EXISTS ${QOR_GTEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${QOR_GTEST_SOURCE} (apt-get install libgtest-dev)")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${QOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/third-party/googletest EXCLUDE_FROM_ALL)
    foreach(target gtest gtest_main)
        qor_third_party(${target})
    endforeach()
endif()
