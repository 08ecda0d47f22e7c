# Builds the Debian package into a fresh folder, unpacks it there with
# dpkg-deb (nothing is installed into the system) and checks its contents:
# the three programs, the desktop entry, the icon, the library dependencies,
# and that the unpacked terrain-fly prints its version.
#   cmake -DCPACK=... -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -P PackageTest.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CPACK} -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK_DIR}, found: ${debs}")
endif()

run(dpkg-deb --field ${debs} Package Version Depends)
foreach(expected "Package: terrain-fly" "Version: ${VERSION}" "libsdl2" "libjpeg" "libpng")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "package fields lack '${expected}':\n${out}")
  endif()
endforeach()

set(root ${WORK_DIR}/root)
run(dpkg-deb -x ${debs} ${root})
foreach(file usr/bin/terrain-fly usr/bin/terrain-bench usr/bin/terrain-shot usr/bin/terrain-film
             usr/share/applications/terrain-fly.desktop
             usr/share/icons/hicolor/scalable/apps/terrain-fly.svg)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()

run(${root}/usr/bin/terrain-fly --version)
if(NOT out STREQUAL "terrain-fly ${VERSION}\n")
  message(FATAL_ERROR "the packaged terrain-fly --version printed '${out}'")
endif()
get_filename_component(name ${debs} NAME)
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "${name}: unpacked terrain-fly ${VERSION} runs")
