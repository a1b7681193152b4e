# Compiles go through ccache where it is installed, into one cache that every
# clone on the machine shares: $PINLAMP_CACHE/ccache (/var/cache/pinlamp by
# default, where the Windows guest is kept too) when that folder can be
# written, ccache's own folder otherwise. Paths under the source tree are
# hashed relative to it, so a clone in another folder hits what an earlier
# one compiled; a hit is the same object the compiler would make, so a build
# from the cache is as strict as one from cold.
#   -DPINLAMP_CCACHE=OFF   compiles without it
option(PINLAMP_CCACHE "Compile through ccache where it is installed" ON)
if(NOT PINLAMP_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER)
  return()
endif()
find_program(PINLAMP_CCACHE_PROGRAM ccache)
if(NOT PINLAMP_CCACHE_PROGRAM)
  return()
endif()

if(DEFINED ENV{PINLAMP_CACHE} AND NOT "$ENV{PINLAMP_CACHE}" STREQUAL "")
  set(pinlamp_cache_root "$ENV{PINLAMP_CACHE}")
else()
  set(pinlamp_cache_root /var/cache/pinlamp)
endif()
set(pinlamp_ccache_env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1)
execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${pinlamp_cache_root}/ccache
                RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
if(made EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${pinlamp_cache_root}/ccache/.writable
                  RESULT_VARIABLE writable OUTPUT_QUIET ERROR_QUIET)
  if(writable EQUAL 0)
    list(APPEND pinlamp_ccache_env CCACHE_DIR=${pinlamp_cache_root}/ccache)
  endif()
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${pinlamp_ccache_env} ${PINLAMP_CCACHE_PROGRAM})
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
