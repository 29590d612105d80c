# Cross-compilation to 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64). The posix
# threading variant is preferred so that std::thread and std::mutex are there; everything is
# linked statically, so the programs need no DLL of the compiler's beside them. Programs built
# here run on this machine under Wine, which ctest uses as the emulator.
#
# 64-bit only: a 32-bit program needs Wine's 32-bit part, and without it Wine ends such a
# program with status 0 having run nothing, which would pass any test that only looks at the
# status.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELMORA_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${PELMORA_MINGW_TRIPLE}-gcc-posix ${PELMORA_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${PELMORA_MINGW_TRIPLE}-g++-posix ${PELMORA_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${PELMORA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELMORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine runs 64-bit programs through wine64; the wrapper picks it.
find_program(PELMORA_WINE NAMES wine wine64)
if(PELMORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELMORA_WINE})
endif()
