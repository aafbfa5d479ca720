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

# Ninja where it is installed: a target's sources wait only for the files they read (the
# precompiled headers among them), not for whole targets as make's do, which kept one of two
# cores idle for minutes. A tree made before with another generator keeps it (CMake refuses a
# change of generator).
generator_args_for() {
    local dir="$1"
    generator_args=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator_args=(-G Ninja)
    fi
}
