# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARIX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUARIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Each .exe runs on its own: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under Wine, with address space randomisation off: Debian's Wine has no
# preloader to keep the addresses it needs free, so now and then a program would fail to start
# (see wine in scripts/lib/common.sh).
find_program(QUARIX_WINE NAMES wine wine64)
if(QUARIX_WINE)
  find_program(QUARIX_SETARCH NAMES setarch REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARIX_SETARCH} -R ${QUARIX_WINE})
endif()
