# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRIN_MINGW}-windres)
set(CMAKE_AR ${KESTRIN_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KESTRIN_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${KESTRIN_MINGW}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads go into the program: the .exe is all a player needs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the Windows programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
