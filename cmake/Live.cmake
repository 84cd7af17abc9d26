# qor-live: the live window host (Linux for now). Its pieces that need no window (the camera and
# clip feeds, OSC, MIDI through RtMidi, presets, the recorder, the chain it plays) form the library
# qorlive, which the tests link; the program adds GLFW and Dear ImGui, whose GLFW and OpenGL 3
# backends Debian ships as sources in the package's documentation folder and which are compiled in
# here. Without the packages qor-live is left out with one line; QOR_REQUIRE_LIVE makes that a
# configure error.
option(QOR_REQUIRE_LIVE "Fail the configure when qor-live cannot be built" OFF)

set(QOR_LIVE_AVAILABLE FALSE)
set(qor_live_why "")
set(QOR_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends)
if(WIN32)
    set(qor_live_why "qor-live is a Linux program for now")
elseif(NOT FFMPEG_FOUND)
    set(qor_live_why "FFmpeg's libraries were not found")
else()
    pkg_check_modules(QOR_LIVE_DEPS IMPORTED_TARGET glfw3 liblo libavdevice imgui rtmidi)
    find_package(nlohmann_json 3 QUIET)
    if(NOT QOR_LIVE_DEPS_FOUND)
        set(qor_live_why "GLFW, liblo, libavdevice, Dear ImGui or RtMidi was not found (libglfw3-dev liblo-dev libavdevice-dev libimgui-dev librtmidi-dev)")
    elseif(NOT nlohmann_json_FOUND)
        set(qor_live_why "nlohmann-json was not found (nlohmann-json3-dev)")
    elseif(NOT EXISTS ${QOR_IMGUI_BACKENDS}/imgui_impl_glfw.cpp OR NOT EXISTS ${QOR_IMGUI_BACKENDS}/imgui_impl_opengl3.cpp)
        set(qor_live_why "Dear ImGui's GLFW and OpenGL 3 backend sources are not in ${QOR_IMGUI_BACKENDS}")
    else()
        set(QOR_LIVE_AVAILABLE TRUE)
    endif()
endif()

if(QOR_LIVE_AVAILABLE)
    find_package(Threads REQUIRED)
    # Only once the library has sources of its own.
    file(GLOB qor_live_any CONFIGURE_DEPENDS host/live/*.cpp)
    list(FILTER qor_live_any EXCLUDE REGEX "host/live/(main|LiveWindow|Panel|LiveApp)\\.cpp$")
endif()
if(QOR_LIVE_AVAILABLE AND qor_live_any)
    file(GLOB QOR_LIVE_LIB_SOURCES CONFIGURE_DEPENDS host/live/*.cpp)
    # The window and the panel go into the program only.
    list(FILTER QOR_LIVE_LIB_SOURCES EXCLUDE REGEX "host/live/(main|LiveWindow|Panel|LiveApp)\\.cpp$")
    add_library(qorlive STATIC ${QOR_LIVE_LIB_SOURCES})
    target_link_libraries(qorlive PUBLIC qorhost PkgConfig::QOR_LIVE_DEPS nlohmann_json::nlohmann_json Threads::Threads)
    qor_warnings(qorlive)

    add_library(qor_imgui_backends STATIC ${QOR_IMGUI_BACKENDS}/imgui_impl_glfw.cpp
                                          ${QOR_IMGUI_BACKENDS}/imgui_impl_opengl3.cpp)
    target_link_libraries(qor_imgui_backends PUBLIC PkgConfig::QOR_LIVE_DEPS)
    # The OpenGL 3 backend loads the few entry points it uses itself.
    target_include_directories(qor_imgui_backends PUBLIC /usr/include/imgui/backends)
    if(QOR_SANITIZE)
        # Its loader reads its table of entry points through a union with an array one short of
        # it, which the bounds check reports; the code is Dear ImGui's, as shipped.
        target_compile_options(qor_imgui_backends PRIVATE -fno-sanitize=bounds)
    endif()

    file(GLOB QOR_LIVE_APP_SOURCES CONFIGURE_DEPENDS host/live/main.cpp host/live/LiveWindow.cpp host/live/Panel.cpp
         host/live/LiveApp.cpp)
    if(QOR_LIVE_APP_SOURCES)
        add_executable(qor-live ${QOR_LIVE_APP_SOURCES})
        # An outside host, like qor-host: the plugins are loaded at run time.
        target_link_libraries(qor-live PRIVATE qorlive qor_imgui_backends)
        add_dependencies(qor-live QorPyrella)
        if(TARGET QorKey)
            add_dependencies(qor-live QorKey)
        endif()
        qor_warnings(qor-live)
    endif()
    message(STATUS "qor-live: built")
elseif(QOR_REQUIRE_LIVE)
    message(FATAL_ERROR "qor-live is required (QOR_REQUIRE_LIVE) but: ${qor_live_why}")
else()
    message(STATUS "qor-live is left out: ${qor_live_why}")
endif()
