# Cross-building for 64-bit Windows on Debian with the mingw-w64 compilers
# of the POSIX thread model (g++-mingw-w64-x86-64-posix): std::thread and
# std::mutex need it, and winpthread is linked into the programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
# Programs (python, gzip) are the build machine's; headers and libraries
# the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The tests that run the programs do it under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
