# Cross-builds the Windows program (wexelman.exe) with Debian's mingw-w64
# compilers, the -posix ones (std::thread and friends). Everything is linked
# statically, so the .exe and the test DLLs need no mingw runtime DLLs.
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WEXEL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WEXEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WEXEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${WEXEL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WEXEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs run under wine.
find_program(WEXEL_WINE wine)
if(WEXEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WEXEL_WINE})
endif()

# C99 printf formats (%zu, %llu, %a) as on Linux, not the old msvcrt's.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
