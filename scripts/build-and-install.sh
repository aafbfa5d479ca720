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
cmake --build "$build_dir" --target Aurelith_VST3 aurelith-factorycontent -j "$jobs"

bundle="$build_dir/src/plugin/Aurelith_artefacts/Release/VST3/Aurelith.vst3"
dest="${VST3_INSTALL_DIR:-$HOME/.vst3}"
mkdir -p "$dest"
rm -rf "$dest/Aurelith.vst3"
cp -r "$bundle" "$dest/"
echo "Installed $dest/Aurelith.vst3"

# Factory content: $XDG_DATA_HOME (when it is an absolute path), else ~/.local/share, then
# ARNVEK/Aurelith. Only a folder this script made (it holds the marker file) is ever replaced;
# the user's own content lives below the documents folder and is never touched.
data_home="${XDG_DATA_HOME:-}"
if [[ "$data_home" != /* ]]; then
    data_home="$HOME/.local/share"
fi
content_parent="$data_home/ARNVEK"
content_dir="$content_parent/Aurelith"
marker=".aurelith-factory-content"
if [ -e "$content_dir" ] && [ ! -e "$content_dir/$marker" ]; then
    echo "Not replacing $content_dir: it was not made by this script (no $marker in it)." >&2
    exit 1
fi

# Built aside, then swapped in: a failed or interrupted run leaves the installed tree as it was.
mkdir -p "$content_parent"
staging="$(mktemp -d "$content_parent/.Aurelith.new.XXXXXX")"
old="$content_parent/.Aurelith.old.$$"
trap 'rm -rf "$staging" "$old"' EXIT
"$build_dir/tools/factorycontent/aurelith-factorycontent" "$staging" >/dev/null
if [ -e "$content_dir" ]; then
    if mv --help 2>/dev/null | grep -q -- '--exchange'; then
        mv --exchange -T "$staging" "$content_dir"   # one atomic swap; the old tree is now in $staging
    else
        mv -T "$content_dir" "$old"
        mv -T "$staging" "$content_dir"
    fi
else
    mv -T "$staging" "$content_dir"
fi
echo "Installed the factory content into $content_dir"
