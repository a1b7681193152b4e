# Cross-building for Windows with Debian's mingw-w64; the results run under
# Wine. 64-bit unless PINLAMP_MINGW_TRIPLE says otherwise (mingw-w64-i686.cmake
# sets it for the 32-bit build).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT PINLAMP_MINGW_TRIPLE)
  set(PINLAMP_MINGW_TRIPLE x86_64-w64-mingw32)
endif()
if(PINLAMP_MINGW_TRIPLE MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()

# The -posix compilers: GoogleTest needs std::mutex, which the win32
# thread model lacks.
set(CMAKE_C_COMPILER ${PINLAMP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PINLAMP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PINLAMP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PINLAMP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
