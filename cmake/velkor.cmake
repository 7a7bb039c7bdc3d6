# Helpers shared by every CMakeLists of the project.

# Adds the CMakeLists of every direct subfolder that has one, in name order.
function(velkor_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
         "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
           AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory("${child}")
        endif()
    endforeach()
endfunction()

# velkor_add_library(<folder> <sources>...)
# The static library velkor_<folder> of src/<folder>, with an include root of its own: a folder
# in the build tree that holds only a link named <folder> to the source folder, given PUBLIC.
# So "<folder>/x.h" is found by the library itself and by the targets that link it (directly or
# through another library) and by no one else. An empty source list stops the configuration.
function(velkor_add_library folder)
    get_filename_component(here "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    if(NOT folder STREQUAL here)
        message(FATAL_ERROR "velkor_add_library(${folder}) called from the folder ${here}")
    endif()
    if(NOT ARGN)
        message(FATAL_ERROR "velkor_${folder}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(root "${CMAKE_BINARY_DIR}/include_roots/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${folder}" SYMBOLIC)
    add_library(velkor_${folder} STATIC ${ARGN})
    target_include_directories(velkor_${folder} PUBLIC "${root}")
endfunction()

# velkor_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK lock])
# A GoogleTest executable whose cases are discovered into CTest one by one; cases of tests that
# name the same RESOURCE_LOCK never run at the same time.
function(velkor_add_test)
    cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # Cross-built tests are listed when CTest runs (through the emulator), not at build time.
    if(CMAKE_CROSSCOMPILING)
        set(discovery_mode PRE_TEST)
    else()
        set(discovery_mode POST_BUILD)
    endif()
    # Only properties with a value: an empty one would take the next name as its value.
    set(properties)
    if(T_LABELS)
        list(APPEND properties LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    set(properties_keyword)
    if(properties)
        set(properties_keyword PROPERTIES)
    endif()
    gtest_discover_tests(${T_NAME}
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        ${properties_keyword} ${properties}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE ${discovery_mode})
endfunction()

# velkor_add_fuzzer(NAME name SOURCES ... LIBS ...)
# A libFuzzer target; built only in the clang fuzz build (scripts/test runs each briefly).
function(velkor_add_fuzzer)
    if(NOT VELKOR_BUILD_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VELKOR_FUZZERS ${F_NAME})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endfunction()
