#!/usr/bin/env bash
# Builds the plug-in in Release and installs the bundle into ~/.vst3, where VST3 hosts look, then
# generates the factory content (rooms, headphone emulations, compensations, the default binaural
# profile) and installs it into the user's data folder, where the plug-in looks for it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_dir/scripts/install-deps.sh"

build_dir="$repo_dir/build/release"
cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DAURELITH_BUILD_TESTS=OFF -DAURELITH_BUILD_BENCH=OFF -DAURELITH_LTO=ON \
    "${launcher_args[@]}" >/dev/null
cmake --build "$build_dir" --target Aurelith_VST3 aurelith-factorycontent aurelith-treeswap -j "$jobs"

bundle="$build_dir/src/plugin/Aurelith_artefacts/Release/VST3/Aurelith.vst3"
dest="${VST3_INSTALL_DIR:-$HOME/.vst3}"
mkdir -p "$dest"
rm -rf "$dest/Aurelith.vst3"
cp -r "$bundle" "$dest/"
echo "Installed $dest/Aurelith.vst3"

# The factory content, generated and swapped into the user's data folder in one step.
"$repo_dir/scripts/install-factory-content.sh" "$build_dir/tools/factorycontent/aurelith-factorycontent" \
    "$build_dir/tools/treeswap/aurelith-treeswap"
