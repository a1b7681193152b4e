# pinlamp_install_man_page(PAGE COMPONENT): installs a man page into section 1.
# On Linux it goes in gzipped (without name or time stamp, so that two builds
# give the same bytes), as man and Debian expect it.
function(pinlamp_install_man_page page component)
  get_filename_component(name "${page}" NAME)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES "${page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    return()
  endif()
  set(dir "${CMAKE_BINARY_DIR}/man")
  add_custom_command(
    OUTPUT "${dir}/${name}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${page}" "${dir}/${name}"
    COMMAND gzip -9nf "${dir}/${name}"
    DEPENDS "${page}"
    COMMENT "Compressing the man page ${name}"
    VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS "${dir}/${name}.gz")
  install(FILES "${dir}/${name}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
endfunction()

# pinlamp_man_page_for(SOURCE SYSTEM PAGE): makes SYSTEM's (linux or windows)
# man page PAGE from a SOURCE that holds both systems' words, as
# docs/man_for_system.awk says.
function(pinlamp_man_page_for source system page)
  set(filter "${PROJECT_SOURCE_DIR}/docs/man_for_system.awk")
  add_custom_command(
    OUTPUT "${page}"
    COMMAND sh -c "mkdir -p \"$(dirname \"$4\")\" && awk -v target=\"$1\" -f \"$2\" \"$3\" >\"$4.new\" && mv \"$4.new\" \"$4\""
            sh ${system} ${filter} ${source} ${page}
    DEPENDS "${source}" "${filter}"
    COMMENT "Making the ${system} man page ${page}"
    VERBATIM)
endfunction()
