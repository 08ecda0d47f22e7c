# Builds the Debian package into a fresh folder, unpacks it there with
# dpkg-deb (nothing is installed into the system) and checks its contents:
# the four programs and their manual pages, the desktop entry (opening the
# height files), the MIME types it names, the icon, the library
# dependencies, and that the unpacked terrain-fly prints its version.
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
             usr/share/man/man1/terrain-fly.1 usr/share/man/man1/terrain-bench.1
             usr/share/man/man1/terrain-shot.1 usr/share/man/man1/terrain-film.1
             usr/share/applications/terrain-fly.desktop usr/share/mime/packages/terrain-fly.xml
             usr/share/icons/hicolor/scalable/apps/terrain-fly.svg)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()

# "Open with" a file manager: the file is the program's argument, the
# height files' types are declared (the two the MIME database lacks by the
# package itself).
file(READ ${root}/usr/share/applications/terrain-fly.desktop entry)
file(READ ${root}/usr/share/mime/packages/terrain-fly.xml types)
foreach(expected "\nExec=terrain-fly %f\n" "\nMimeType=image/tiff;application/x-srtm-hgt;application/x-gdal-vrt;\n")
  string(FIND "${entry}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks '${expected}':\n${entry}")
  endif()
endforeach()
foreach(type application/x-srtm-hgt application/x-gdal-vrt)
  string(FIND "${types}" "type=\"${type}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "terrain-fly.xml does not declare ${type}")
  endif()
endforeach()

run(${root}/usr/bin/terrain-fly --version)
if(NOT out STREQUAL "terrain-fly ${VERSION}\n")
  message(FATAL_ERROR "the packaged terrain-fly --version printed '${out}'")
endif()
get_filename_component(name ${debs} NAME)
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "${name}: unpacked terrain-fly ${VERSION} runs")
