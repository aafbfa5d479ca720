#!/usr/bin/env bash
# Runs the DSP benches of a Release build and prints one side-by-side table: the render engine's
# real-time factor beside zita-convolver (vector mode) and JUCE's convolution (on JUCE's own
# FFT), the pre-rendered path (pre-rendering time; its flat-cost convolver beside the live engine
# and zita-convolver), RealFFT against FFTW, the rate converter against libsoxr. All times are
# CPU time, except the pre-rendering's wall time. The whole plug-in's figures come from
# bench/processor's processor_content_bench, which prints its own.
#   bench/speed-table.sh [build dir, default build/test]
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$repo_dir/build/test}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

dsp="$build_dir/bench/dsp"
"$dsp/aurelith_render_juce_bench" --benchmark_filter='Engine_Process/b:192/C:16|Zita|Juce' \
    --benchmark_format=json >"$out/render.json" 2>/dev/null
"$build_dir/bench/dsp/wiring/prerender_bench" --benchmark_format=json >"$out/prerender.json" 2>/dev/null
"$dsp/aurelith_dsp_bench" --benchmark_filter='Pair/(512|2048|4096)' --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$out/fft.json" 2>/dev/null
"$build_dir/bench/dsp/wiring/rateconversion_bench" --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$out/rate.json" 2>/dev/null

python3 - "$out" <<'EOF'
import json, re, sys
out = sys.argv[1]
def load(name):
    return json.load(open(f"{out}/{name}.json"))["benchmarks"]
render = load("render")
def find(pattern, label=None):
    for b in render:
        if re.search(pattern, b["name"]) and (label is None or label in b.get("label", "")):
            return b
    return None

print("Render, 4 s stereo-to-binaural response, 48 kHz (RTF = process CPU time / audio time)")
print(f"{'block':>5} {'engine folded':>14} {'unfolded':>9} {'turning':>8} {'zita 2x2':>9} {'JUCE':>8} {'folded/JUCE':>12} {'folded/zita':>12}")
for block in (64, 256, 512):
    e = [find(f"Engine_Process/b:192/C:16/block:{block}/mode:{m}/") for m in (0, 1, 2)]
    z = find(f"Zita_Convolver/block:{block}/")
    j = find(f"JuceConvolution_Reference/block:{block}/")
    rtf = lambda b: b["RTF"] if b else float("nan")
    print(f"{block:>5} {rtf(e[0]):>14.4f} {rtf(e[1]):>9.4f} {rtf(e[2]):>8.4f} {rtf(z):>9.4f} {rtf(j):>8.4f} "
          f"{rtf(e[0]) / rtf(j):>12.3f} {rtf(e[0]) / rtf(z):>12.3f}")
print("Engine callbacks at block 64 (calling thread CPU time, deadline 1333 us):")
for m, name in enumerate(("folded", "unfolded", "turning")):
    b = find(f"Engine_Process/b:192/C:16/block:64/mode:{m}/")
    print(f"  {name:>8}: p99 {b['p99_us']:.1f} us, worst {b['worst_us']:.1f} us")

pre = load("prerender")
def findpre(pattern):
    return next((b for b in pre if re.search(pattern, b["name"])), None)
wall = findpre("Prerender_WallTime")
print(f"\nPre-rendered path, 4 s space (b = 64, C = 16, PH = 10, PT = 299), 48 kHz")
print(f"  pre-rendering: {wall['real_time']:.0f} ms wall, {wall['cpu_ms']:.0f} ms CPU, {wall['response_samples']:.0f} samples per response")
print(f"{'block':>5} {'convolver RTF':>14} {'p99 us':>8} {'worst us':>9} {'engine RTF':>11} {'zita RTF':>9} {'convolver/zita':>15}")
for block in (64, 256, 512):
    c = findpre(f"PrerenderedSpaceConvolver_Process/block:{block}/")
    e = findpre(f"LiveEngine_Process/block:{block}/")
    z = findpre(f"Zita_Convolver/block:{block}/")
    zr = z["RTF"] if z else float("nan")
    print(f"{block:>5} {c['RTF']:>14.4f} {c['p99_us']:>8.0f} {c['worst_us']:>9.0f} {e['RTF']:>11.4f} {zr:>9.4f} {c['RTF'] / zr:>15.2f}")

def medians(name):
    return {b["run_name"]: b["cpu_time"] for b in load(name) if b.get("aggregate_name") == "median"}
fft = medians("fft")
print("\nRealFFT / FFTW (forward + inverse pair, median CPU time of 7 runs)")
for n in (512, 2048, 4096):
    ours, peer = fft[f"RealFFT_Pair/{n}"], fft[f"FFTW_Pair/{n}"]
    print(f"  N = {n:>4}: {ours:8.0f} ns / {peer:8.0f} ns = {ours / peer:.2f}")
rate = medians("rate")
print("\nRate converter round trip / libsoxr (1 s stereo, 512-sample blocks, median CPU time of 7 runs)")
for r in (96000, 192000):
    ours, peer = rate[f"ourConverter/{r}"], rate[f"soxrRoundTrip/{r}"]
    print(f"  {r} Hz: {ours:8.0f} us / {peer:8.0f} us = {ours / peer:.2f}")
EOF
