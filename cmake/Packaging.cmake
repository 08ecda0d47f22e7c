# Installing and packaging: `cmake --install` puts the programs under the
# prefix's bin/, the desktop entry under share/applications and the icon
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

set(CPACK_PACKAGE_NAME terrain-fly)
set(CPACK_PACKAGE_VENDOR "Terrain fly-through maintainers")
set(CPACK_PACKAGE_CONTACT "Terrain fly-through maintainers <maintainers@users.noreply.c-seed-4e3066a4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D terrain fly-through")
set(CPACK_PACKAGE_DESCRIPTION
  "Fly over a textured landscape drawn in real time from a tiled height map, with a level of detail that adapts every frame, a cockpit panel, three built-in landscapes, a live statistics and settings panel, wireframe view and screenshots. Also installs the benchmark (terrain-bench) and the headless screenshot tool (terrain-shot).")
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
