# Qor Key's person segmentation network: the two .tflite files of one npm package, fetched at a
# pinned version into a cache outside the source tree, checked against pinned SHA-256 sums and
# embedded into QorKey's library (cmake/EmbedModels.cmake writes the source at build time).
#
# Sets QOR_KEY_AVAILABLE (the plugin, its tests and the host's dependency on it go in only when
# ON) and QOR_KEY_MODELS_CPP (the generated source QorKey_code compiles). When the model cannot
# be had, one NOTICE line says why and the rest of the project builds without Qor Key;
# QOR_REQUIRE_KEY makes that a configure error instead.

option(QOR_REQUIRE_KEY "Fail the configure when Qor Key's model cannot be brought in" OFF)

# The cache is the host's, not the target's: the Windows cross-build configures on Linux too.
if(CMAKE_HOST_WIN32 AND DEFINED ENV{LOCALAPPDATA})
    set(qor_default_cache "$ENV{LOCALAPPDATA}/qor")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(qor_default_cache "$ENV{XDG_CACHE_HOME}/qor")
else()
    set(qor_default_cache "$ENV{HOME}/.cache/qor")
endif()
set(QOR_CACHE_DIR "${qor_default_cache}" CACHE PATH
    "Downloads kept between builds and build trees (Qor Key's model package)")

set(QOR_KEY_PACKAGE "@mediapipe/selfie_segmentation")
set(QOR_KEY_PACKAGE_VERSION "0.1.1675465747")
# The sums are cache variables so that a test can give a wrong one and watch the model be refused.
set(QOR_KEY_GENERAL_SHA256 "8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27"
    CACHE STRING "SHA-256 of selfie_segmentation.tflite (256x256 input)")
set(QOR_KEY_LANDSCAPE_SHA256 "4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894"
    CACHE STRING "SHA-256 of selfie_segmentation_landscape.tflite (144x256 input)")
mark_as_advanced(QOR_KEY_GENERAL_SHA256 QOR_KEY_LANDSCAPE_SHA256)

set(qor_key_files selfie_segmentation.tflite selfie_segmentation_landscape.tflite)
set(qor_key_sums ${QOR_KEY_GENERAL_SHA256} ${QOR_KEY_LANDSCAPE_SHA256})
set(qor_key_tarball_name "mediapipe-selfie_segmentation-${QOR_KEY_PACKAGE_VERSION}.tgz")
set(qor_key_cached "${QOR_CACHE_DIR}/npm/${qor_key_tarball_name}")
set(qor_key_dir "${CMAKE_BINARY_DIR}/key-model")

# Unpacks the two models from `tarball` and checks their sums; on success they are in
# ${qor_key_dir} (copied only when different, so a configure does not rebuild the library) and
# `ok` is TRUE, otherwise `why` says what was wrong.
function(qor_key_unpack tarball ok why)
    set(${ok} FALSE PARENT_SCOPE)
    set(unpack "${qor_key_dir}/unpack")
    file(REMOVE_RECURSE "${unpack}")
    file(MAKE_DIRECTORY "${unpack}")
    set(members "")
    foreach(name IN LISTS qor_key_files)
        list(APPEND members "package/${name}")
    endforeach()
    # cmake -E tar rather than file(ARCHIVE_EXTRACT): a damaged archive must be a reason to
    # give, not a configure error.
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${tarball}" ${members}
                    WORKING_DIRECTORY "${unpack}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
        file(REMOVE_RECURSE "${unpack}")
        set(${why} "it could not be unpacked" PARENT_SCOPE)
        return()
    endif()
    foreach(name sum IN ZIP_LISTS qor_key_files qor_key_sums)
        set(path "${unpack}/package/${name}")
        if(NOT EXISTS "${path}")
            file(REMOVE_RECURSE "${unpack}")
            set(${why} "it holds no ${name}" PARENT_SCOPE)
            return()
        endif()
        file(SHA256 "${path}" actual)
        if(NOT actual STREQUAL sum)
            file(REMOVE_RECURSE "${unpack}")
            set(${why} "its ${name} has SHA-256 ${actual}, expected ${sum}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    foreach(name IN LISTS qor_key_files)
        execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different
                                "${unpack}/package/${name}" "${qor_key_dir}/${name}")
    endforeach()
    file(REMOVE_RECURSE "${unpack}")
    set(${ok} TRUE PARENT_SCOPE)
endfunction()

# Fetches the package with npm into a folder of its own beside the cache, checks it and only
# then renames it into the cache: an interrupted or wrong download never takes the cached name.
function(qor_key_fetch ok why)
    set(${ok} FALSE PARENT_SCOPE)
    # The shell's PATH only: npm off the PATH is npm the user does not mean to use.
    find_program(QOR_NPM NAMES npm npm.cmd NO_CMAKE_SYSTEM_PATH)
    mark_as_advanced(QOR_NPM)
    if(NOT QOR_NPM)
        set(${why} "npm was not found (Debian: apt-get install npm)" PARENT_SCOPE)
        return()
    endif()
    string(RANDOM LENGTH 8 tag)
    set(partial "${QOR_CACHE_DIR}/npm/partial-${tag}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${partial}" RESULT_VARIABLE rc
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
        set(${why} "the cache folder ${QOR_CACHE_DIR}/npm cannot be written" PARENT_SCOPE)
        return()
    endif()
    execute_process(
        COMMAND "${QOR_NPM}" pack "${QOR_KEY_PACKAGE}@${QOR_KEY_PACKAGE_VERSION}"
                --pack-destination "${partial}" --fetch-retries=1 --loglevel=error
        WORKING_DIRECTORY "${partial}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
    set(fetched "${partial}/${qor_key_tarball_name}")
    if(NOT rc EQUAL 0 OR NOT EXISTS "${fetched}")
        # npm's first error line past its code/errno/syscall lines names the cause (the failed
        # request, no such version); without one, its last line.
        string(REPLACE ";" "," err "${err}")
        string(REPLACE "\n" ";" lines "${err}")
        set(err "")
        foreach(line IN LISTS lines)
            if(line MATCHES "^npm (error|ERR!) (code|errno|syscall) " OR NOT line MATCHES "[a-zA-Z]")
                continue()
            endif()
            string(REGEX REPLACE "^npm (error|ERR!) " "" err "${line}")
            if(line MATCHES "^npm (error|ERR!) ")
                break()
            endif()
        endforeach()
        if(err STREQUAL "")
            set(err "exit ${rc}")
        endif()
        file(REMOVE_RECURSE "${partial}")
        set(${why} "npm pack ${QOR_KEY_PACKAGE}@${QOR_KEY_PACKAGE_VERSION} failed: ${err}"
            PARENT_SCOPE)
        return()
    endif()
    qor_key_unpack("${fetched}" good reason)
    if(NOT good)
        file(REMOVE_RECURSE "${partial}")
        set(${why} "the downloaded package failed its check: ${reason}" PARENT_SCOPE)
        return()
    endif()
    file(RENAME "${fetched}" "${qor_key_cached}")
    file(REMOVE_RECURSE "${partial}")
    set(${ok} TRUE PARENT_SCOPE)
endfunction()

set(QOR_KEY_AVAILABLE FALSE)
if(EXISTS "${qor_key_cached}")
    qor_key_unpack("${qor_key_cached}" QOR_KEY_AVAILABLE qor_key_cached_why)
endif()
if(NOT QOR_KEY_AVAILABLE)
    # Nothing cached, or a cached archive that fails its check: fetch a fresh one, which replaces
    # the bad one only once it has passed.
    qor_key_fetch(QOR_KEY_AVAILABLE qor_key_why)
    if(NOT QOR_KEY_AVAILABLE AND DEFINED qor_key_cached_why)
        if(qor_key_why STREQUAL "the downloaded package failed its check: ${qor_key_cached_why}")
            set(qor_key_why "${qor_key_cached_why}, in the cached package and in a fresh download alike")
        else()
            set(qor_key_why "the cached ${qor_key_cached} failed its check (${qor_key_cached_why}), then ${qor_key_why}")
        endif()
    endif()
endif()

if(QOR_KEY_AVAILABLE)
    message(STATUS "Qor Key's model: ${QOR_KEY_PACKAGE}@${QOR_KEY_PACKAGE_VERSION} from ${qor_key_cached}")
    set(QOR_KEY_MODELS_CPP ${CMAKE_BINARY_DIR}/generated/KeyModels.cpp)
    add_custom_command(
        OUTPUT ${QOR_KEY_MODELS_CPP}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QOR_KEY_MODELS_CPP}
                "-DGENERAL=${qor_key_dir}/selfie_segmentation.tflite"
                "-DLANDSCAPE=${qor_key_dir}/selfie_segmentation_landscape.tflite"
                -P ${CMAKE_SOURCE_DIR}/cmake/EmbedModels.cmake
        DEPENDS ${qor_key_dir}/selfie_segmentation.tflite
                ${qor_key_dir}/selfie_segmentation_landscape.tflite
                ${CMAKE_SOURCE_DIR}/cmake/EmbedModels.cmake
        COMMENT "Embedding Qor Key's segmentation models"
        VERBATIM)
elseif(QOR_REQUIRE_KEY)
    message(FATAL_ERROR "Qor Key's model is required (QOR_REQUIRE_KEY) but: ${qor_key_why}")
else()
    message(NOTICE "Qor Key left out (its tests and qor-host's dependency too): ${qor_key_why}")
endif()
