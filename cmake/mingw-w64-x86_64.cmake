# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix threads variant, whose
# C++ library has std::thread and std::mutex). Executables are linked statically, so they run
# without the compiler's DLLs beside them; tests run through Wine (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(velkor_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${velkor_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velkor_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${velkor_mingw_triple}-windres)

# Headers and libraries of the target (zlib from libz-mingw-w64-dev) come from the mingw root
# only; programs run at build time come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${velkor_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine64 itself rather than Debian's wine wrapper, which looks for the 32-bit loader first, through
# a runner that names a failing program's exit code and runs once more a program that Wine ended
# before it printed anything.
find_program(VELKOR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELKOR_WINE)
    get_filename_component(velkor_wine_runner
        "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/run_under_wine" ABSOLUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${velkor_wine_runner};${VELKOR_WINE}")
endif()
