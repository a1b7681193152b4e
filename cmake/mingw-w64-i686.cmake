# Cross-building for 32-bit Windows with Debian's mingw-w64; the results run
# under Wine's 32-bit side (wine32).
set(PINLAMP_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
