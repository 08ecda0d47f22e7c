#!/usr/bin/env python3
"""What a frame costs the processor, in instructions: runs terrain-bench under
callgrind (valgrind's instruction counter: the counts do not depend on the
machine's load, unlike times), counting only the measured frames of the
flight on the frame loop's thread (TBenchRunner::FlyMeasuredFrame: not the
warm-up, not the first frame), and prints per frame and per drawn triangle
the instructions of our own code (the benchmark's executable), of the GL
driver (Mesa: swrast_dri, libGL, libglapi, LLVM) and of the other libraries
(the C and C++ libraries, whoever calls them).

    tools/bench/frame-instructions.py BENCH [TERRAIN-BENCH OPTIONS ...]

BENCH is the terrain-bench executable (a Release build with debug info
names the functions); the options default to `--preset 1`, and
`--no-references --quality-poses 0` are always added, as is an `--out`
for the JSON that gives the frames and their triangles. The flight under
callgrind takes about four minutes. With TF_FRAME_INSTRUCTIONS_KEEP=FILE
the callgrind profile is kept in FILE (for callgrind_annotate).
"""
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
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
                   "--toggle-collect=tools::TBenchRunner::FlyMeasuredFrame*", bench,
                   "--no-references", "--quality-poses", "0", "--out", report] + options
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stdout + run.stderr)
            print(f"frame-instructions: {bench} failed under callgrind (exit status {run.returncode})",
                  file=sys.stderr)
            return 1
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=no", "--auto=no", "--threshold=100", profile],
                                   capture_output=True, text=True, check=True).stdout
        presets = json.load(open(report))["presets"]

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
    return 0


if __name__ == "__main__":
    sys.exit(main())
