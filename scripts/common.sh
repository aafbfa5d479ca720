# Shared by the build scripts: where the sources are and how we compile.
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${AURELITH_JOBS:-$(nproc 2>/dev/null || echo 2)}"

launcher_args=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$repo_dir"
    # The precompiled JUCE headers (cmake/AurelithPrecompiledHeaders.cmake) are cached only with
    # these: their definitions and times are checked by the compiler itself.
    export CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime
    export CCACHE_NOHASHDIR=1
    launcher_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
