#!/usr/bin/env bash
# Generates the factory content and installs it into the user's data folder, where the plug-in
# looks for it: $XDG_DATA_HOME (when it is an absolute path), else ~/.local/share, then
# ARNVEK/Aurelith.
#
#   scripts/install-factory-content.sh <generator> <treeswap>
#
# <generator> is run with one argument, the folder to write (aurelith-factorycontent);
# <treeswap> is aurelith-treeswap. The new tree is built aside and put in place in one step: the
# installed tree stays whole and in place until then, and also when anything fails. Only a folder
# that holds the marker file is ever replaced; the user's own content lives below the documents
# folder and is never touched.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <generator> <treeswap>" >&2
    exit 2
fi
generator="$1"
treeswap="$2"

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

mkdir -p "$content_parent"
# The staging folder lies beside the installed one: the swap needs both on one file system.
# After the swap it holds the old tree, which goes with it.
staging="$(mktemp -d "$content_parent/.Aurelith.new.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
"$generator" "$staging" >/dev/null
"$treeswap" "$staging" "$content_dir" --marker "$marker" >/dev/null
echo "Installed the factory content into $content_dir"
