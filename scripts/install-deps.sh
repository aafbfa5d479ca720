#!/usr/bin/env bash
# Installs, from Debian's packages, everything the project builds and tests with.
# Idempotent and quiet: nothing is fetched when every package is already there.
# With --fuzz, also the compiler and runtime of the fuzzers (scripts/fuzz.sh).
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    ninja-build # the test command's generator: a source waits only for the files it reads
    lld # links the test programs (GNU ld takes three times as long on the sanitizer trees' programs)
    juce-modules-source
    libcpprest-dev libboost-dev libboost-system-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libfftw3-dev libsoxr-dev libzita-convolver-dev
    zlib1g-dev # archives are unpacked and checked with zlib itself
    libmysofa-dev
    libjpeg62-turbo-dev libpng-dev # pictures are decoded with these directly, not only through JUCE
    libseccomp-dev # the picture reader confines itself to the system calls it needs
    fonts-inter
    libfreetype-dev # the editor's typeface is read with FreeType directly, not through JUCE's font list
    fonts-dejavu-core # a TrueType font with kerning pairs, on which the editor's typeface is compared with JUCE's
    xvfb x11-utils # Xvfb: the X servers the window tests start; x11-utils: xprop, which readies one for in-process window tests
    libxtst-dev # the test host drives a hosted editor with the X server's synthetic pointer events
    libxext-dev # and watches it through memory shared with the X server
    ca-certificates # the content service's certificate is checked against the system's store
)

if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
