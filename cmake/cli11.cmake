# CLI11, header-only, from Debian's libcli11-dev: the tool's options are
# declared through it. As with nlohmann-json, a cross build reaches the
# headers through a folder of the build tree that holds them alone.
find_package(CLI11 2.1 QUIET CONFIG)
if(NOT TARGET CLI11::CLI11)
  find_path(PINLAMP_CLI11_ROOT CLI/CLI.hpp
            PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  set(include_dir ${CMAKE_BINARY_DIR}/cli11)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${PINLAMP_CLI11_ROOT}/CLI ${include_dir}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${include_dir})
endif()
