# Cross-compiling the download tool for 64-bit Windows with Debian's MinGW.
# The posix-threads compiler is the one with std::thread; the default
# (win32-threads) one has none.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_zelvo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zelvo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zelvo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_zelvo_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_zelvo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their runtime: no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the cross-built tests through Wine (exit codes pass through).
# The wrapper keeps Wine's prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
