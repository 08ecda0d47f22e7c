#!/usr/bin/env python3
"""What a frame costs the processor, in instructions: runs terrain-bench under
callgrind (valgrind's instruction counter: the counts do not depend on the
machine's load, unlike times), counting only the measured frames of the
flight on the frame loop's thread (TBenchRunner::FlyMeasuredFrame: not the
warm-up, not the first frame), and prints per frame and per drawn triangle
the instructions of our own code (the benchmark's executable), of the GL
driver (Mesa: swrast_dri, libGL, libglapi, LLVM) and of the other libraries
(the C and C++ libraries, whoever calls them). Then the refined patches'
draws on their own: everything their draw calls run (TGLROAMPatch::
FlushBuffers, inclusive: Mesa, the code it generates for the vertex work,
the C library's copies) per refined triangle (the frame's triangles less
the full-resolution patches' grids of the form's 32-sample tiles, from
the benchmark's --csv).

    tools/bench/frame-instructions.py BENCH [TERRAIN-BENCH OPTIONS ...]

BENCH is the terrain-bench executable (a Release build with debug info
names the functions); the options default to `--preset 1`, and
`--no-references --quality-poses 0` are always added, as is an `--out`
for the JSON that gives the frames and their triangles. The flight under
callgrind takes about four minutes. With TF_FRAME_INSTRUCTIONS_KEEP=FILE
the callgrind profile is kept in FILE (for callgrind_annotate).
"""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile

DRIVER = ("swrast_dri", "libGL", "libglapi", "libLLVM", "libgallium", "libEGL", "libGLX", "libdrm")


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) >= 2 else 2
    bench = sys.argv[1]
    options = sys.argv[2:] or ["--preset", "1"]
    with tempfile.TemporaryDirectory(prefix="frame-instructions-") as folder:
        profile = os.environ.get("TF_FRAME_INSTRUCTIONS_KEEP") or os.path.join(folder, "callgrind.out")
        report = os.path.join(folder, "bench.json")
        frames_csv = os.path.join(folder, "frames.csv")
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
                   "--toggle-collect=tools::TBenchRunner::FlyMeasuredFrame*", bench,
                   "--no-references", "--quality-poses", "0", "--out", report, "--csv", frames_csv] + options
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stdout + run.stderr)
            print(f"frame-instructions: {bench} failed under callgrind (exit status {run.returncode})",
                  file=sys.stderr)
            return 1
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=no", "--auto=no", "--threshold=100", profile],
                                   capture_output=True, text=True, check=True).stdout
        callers = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=caller", "--auto=no",
                                  "--threshold=100", profile],
                                   capture_output=True, text=True, check=True).stdout
        presets = json.load(open(report))["presets"]
        rows = list(csv.DictReader(open(frames_csv)))

    ours = driver = other = 0
    for line in annotated.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(.*)$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        count = int(m.group(1).replace(",", ""))
        obj = re.search(r"\[([^\]]*)\]\s*$", m.group(2))
        name = os.path.basename(obj.group(1)) if obj else ""
        if name == os.path.basename(bench):
            ours += count
        elif name.startswith(DRIVER):
            driver += count
        else:
            other += count
    frames = sum(p["triangles"]["count"] for p in presets)
    triangles = sum(p["triangles"]["mean"] * p["triangles"]["count"] for p in presets)
    if frames == 0 or triangles == 0:
        print("frame-instructions: the run measured no frames", file=sys.stderr)
        return 1
    print(f"frame-instructions: {frames} measured frames, {triangles / frames:.0f} triangles per frame "
          f"({' '.join(options)})")
    print(f"{'':24}{'per frame':>14}{'per triangle':>14}")
    for label, count in (("our code", ours), ("GL driver", driver), ("other libraries", other),
                         ("the whole frame thread", ours + driver + other)):
        print(f"{label:24}{count / frames:14,.0f}{count / triangles:14.1f}")

    # The refined draws: what every call of FlushBuffers (or of one of its
    # clones) from outside it costs, inclusive, over the triangles not in a
    # full-resolution grid. In the caller tree each function's block lists
    # its callers ("<") before the function itself ("*").
    refined_draws = 0
    block = []
    for line in callers.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+([<*])\s+(.*)$", line)
        if not m:
            block = []
            continue
        if m.group(2) == "<":
            block.append((int(m.group(1).replace(",", "")), m.group(3)))
        elif "TGLROAMPatch::FlushBuffers" in m.group(3):
            refined_draws += sum(c for c, caller in block if "TGLROAMPatch::FlushBuffers" not in caller)
    # The form's tiles are 32 samples a side; the full grid of side G is one
    # strip of 2 G^2 + 2 G - 2 triangles.
    grid = 32
    full = sum(float(r["fullResolutionPatches"]) for r in rows) * (2 * grid * grid + 2 * grid - 2)
    refined = sum(float(r["triangles"]) for r in rows) - full
    if refined > 0 and len(rows) == frames:
        print(f"{'refined draws':24}{refined_draws / frames:14,.0f}{refined_draws / refined:14.1f}"
              f"   ({refined / frames:.0f} refined triangles per frame)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
