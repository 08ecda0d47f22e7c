#!/usr/bin/env bash
# Which files include SDL and GL headers, against the rules of
# docs/architecture.md's table of folders:
#
#   scripts/check-includes.sh [SOURCE_DIR]
#
# SDL (<SDL...>) only in platform/. GL (<GL/...>, <SDL_opengl.h>, <EGL/...>)
# never in formats/, heightdata/ or navigation/; in platform/ only in the
# panel's files and the tests; in app/ only in its tests; and not in the
# files of scene/, terrain/ and hud/ that work without a context (vectors,
# the camera, the frame clock, the texture pixels made on the background
# thread, the terrain's selection, tile cache, refinement storage and
# error measure). Only the files' own #include lines are read, not what
# their headers bring in. Prints one line per file that breaks a rule;
# exit status 0 when none does, 1 otherwise.
set -euo pipefail

src=${1:-$(dirname "$0")/..}
cd "$src"

readonly GL_PATTERN='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(GL/|EGL/|SDL_opengl)'
readonly SDL_PATTERN='^[[:space:]]*#[[:space:]]*include[[:space:]]*<SDL'

# Files that must stay free of GL in folders that otherwise draw.
readonly GL_FREE=(
  scene/VectorGeometry. scene/VectorLists.h scene/Coordinates.h scene/RenderContextInfo.h
  scene/Camera. scene/Cadencer. scene/TextureImage. scene/TexturePreparation.
  scene/TexelBuffers. scene/Mipmaps. scene/ImageScale.
  terrain/TerrainSelector. terrain/TerrainSelection.h terrain/TerrainTileCache.
  terrain/ErrorTable.h terrain/TrianglePool. terrain/PixelErrorRule. terrain/ScreenSpaceError.
  terrain/RefineWorker. terrain/LocalUnits.h terrain/ROAMContext.h terrain/ROAMPatch.h
)

gl_allowed() {
  local f=$1
  case $f in
    formats/* | heightdata/* | navigation/*) return 1 ;;
    platform/PanelLayer.cpp | platform/imgui_backends/* | platform/tests/*) return 0 ;;
    platform/*) return 1 ;;
    app/tests/*) return 0 ;;
    app/*) return 1 ;;
  esac
  local free
  for free in "${GL_FREE[@]}"; do
    [[ $f == "$free"* ]] && return 1
  done
  return 0
}

status=0
while IFS= read -r f; do
  f=${f#./}
  if grep -Eq "$SDL_PATTERN" "$f" && [[ $f != platform/* ]]; then
    echo "check-includes: $f includes SDL (only platform/ may)"
    status=1
  fi
  if grep -Eq "$GL_PATTERN" "$f" && ! gl_allowed "$f"; then
    echo "check-includes: $f includes a GL header (see the rules in docs/architecture.md)"
    status=1
  fi
done < <(find platform formats scene heightdata terrain navigation hud app tools tests \
           -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
exit $status
