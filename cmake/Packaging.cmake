# Installing and packaging: `cmake --install` puts the programs under the
# prefix's bin/, their manual pages under share/man/man1, the desktop entry
# under share/applications (it opens GeoTIFF, .hgt and VRT files), the
# MIME types of .hgt and VRT files under share/mime/packages and the icon
# under share/icons/hicolor; `cpack -G DEB` turns the same files into a
# Debian package (installed under /usr), its library dependencies found by
# dpkg-shlibdeps.
include(GNUInstallDirs)

install(TARGETS terrain-fly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TF_BUILD_TOOLS)
  install(TARGETS terrain-bench terrain-shot terrain-film RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/terrain-fly.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/terrain-fly.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/terrain-fly.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# Manual pages: each program writes its own from its option rows (the
# hidden --help-man) once it is built.
set(man_programs terrain-fly)
if(TF_BUILD_TOOLS)
  list(APPEND man_programs terrain-bench terrain-shot terrain-film)
endif()
set(man_pages)
foreach(program IN LISTS man_programs)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" --help-man > \"$1\" || { rm -f \"$1\"; exit 1; }" $<TARGET_FILE:${program}> ${page}
    DEPENDS ${program}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Each page formats without a warning (an unescaped request or escape in a
# help line would lose or garble text).
foreach(page IN LISTS man_pages)
  get_filename_component(name ${page} NAME_WE)
  add_test(NAME man_page_${name}
    COMMAND sh -c "test -s \"$0\" && out=$(groff -man -ww -z \"$0\" 2>&1) && test -z \"$out\" || { echo \"$out\"; exit 1; }" ${page})
endforeach()

set(CPACK_PACKAGE_NAME terrain-fly)
set(CPACK_PACKAGE_VENDOR "Terrain fly-through maintainers")
set(CPACK_PACKAGE_CONTACT "Terrain fly-through maintainers <maintainers@users.noreply.c-seed-4e3066a4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D terrain fly-through")
set(CPACK_PACKAGE_DESCRIPTION
  "Fly over a textured landscape drawn in real time from a tiled height map, with a level of detail that adapts every frame, a cockpit panel, three built-in landscapes, a live statistics and settings panel, wireframe view and screenshots. Also installs the benchmark (terrain-bench), the headless screenshot tool (terrain-shot) and the film tool (terrain-film), with a manual page each.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY terrain-fly)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The OpenGL library alone draws nothing: Mesa's drivers do (llvmpipe without a GPU).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
include(CPack)
