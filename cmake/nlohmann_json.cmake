# nlohmann-json, header-only, from Debian's nlohmann-json3-dev. A build for
# this machine finds its package; a cross build reaches the same headers
# through a folder of the build tree that holds them alone, never through
# /usr/include itself, whose C headers are not the target's.
find_package(nlohmann_json 3.10 QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(PINLAMP_NLOHMANN_JSON_ROOT nlohmann/json.hpp
            PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  set(include_dir ${CMAKE_BINARY_DIR}/nlohmann-json)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${PINLAMP_NLOHMANN_JSON_ROOT}/nlohmann ${include_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${include_dir})
endif()
