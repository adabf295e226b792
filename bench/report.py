#!/usr/bin/env python3
"""Reads the Google Benchmark JSON files of one run and prints the figures beside their
baselines; writes the same table, with the machine's description, to a Markdown file.
Usage: report.py <folder of .json results> <results.md>"""

import glob
import json
import os
import platform
import subprocess
import sys
from datetime import datetime, timezone

# figure, benchmark, baseline benchmark (or None), goal on the ratio (or None), what the goal says.
# A benchmark named "A-B" is the difference of the medians of A and B.
FIGURES = [
    ("Page image message (Handle, 16,777,216 base64 chars)", "BM_HandleShareImage", "BM_MemcpyMessage", 2.0,
     "<= 2 x memcpy of the message"),
    ("  of which: base64 decode alone", "BM_DecodeBase64Only", "BM_MemcpyMessage", None, "for the record"),
    ("  the general JSON reader on the same message", "BM_ReadRecordOnly", "BM_MemcpyMessage", None,
     "the path the in-place reader avoids"),
    ("Model import (49 MB GLB house, bytes to pending model)", "BM_ImportHouse", "BM_MemcpyGlb", 1.5,
     "<= 1.5 x memcpy of the file"),
    ("Photo (ArPhoto.Capture, end of frame to SaveAndShare)", "BM_FrameWithPhoto",
     "BM_BareJpegEncode", 1.3, "<= 1.3 x bare libjpeg-turbo encode, q 92"),
    ("Renderer frame, 1080 x 2400, off-screen (software)", "BM_FrameWithoutPhoto", None, None,
     "for the record"),
    ("Frame cost in AR mode (20 models, 300 pieces, 60 controls, 50 planes, a drag)", "BM_ArFrame", None, None,
     "< 0.1 ms"),
    ("Start-up, headless: whole process (bounds the time to the first URL)", "BM_StartUp", None, None,
     "< 50 ms"),
    ("Model download, 49 MB over loopback HTTPS, vs the curl tool", "BM_DownloadCurlClient", "BM_DownloadCurlTool",
     1.25, "throughput >= 0.8 x curl's (time <= 1.25 x)"),
]
# counters shown beside a figure: benchmark -> [(counter, label, goal or None)]
COUNTERS = {
    "BM_HandleShareImage": [("peak_extra_MiB", "peak extra memory, MiB (goal: 12.0, the decoded bytes once)")],
    "BM_ImportHouse": [("peak_extra_x_file", "peak memory above the downloaded bytes, x file size (goal <= 1.3)"),
                       ("file_MB", "file size, MB")],
    "BM_FrameWithPhoto": [("jpeg_KiB", "photo JPEG size, KiB")],
}
FPS = {"BM_FrameWithoutPhoto"}

# What stands in the way of the goals not met, as measured when this table was set up.
NOTES = """\
- Page image message: the top-level "data" string is decoded where it lies in the message (AVX2 or
  SSSE3 base64 kernel, picked at run time, scalar reader for every odd byte); the rest of the message,
  with that string emptied, goes through the JSON reader. What remains over the memcpy is the decoder's
  own pass (16 MiB read, 12 MiB written) and the zero-fill of the 12 MiB result vector.
- Model import: the importer reads each accessor into the model's arrays, the scene builder now takes
  them over (mirrored in place) instead of copying, and Mesh::SetData checks every index and computes
  the bounds. That is still four passes over ~62 MB of vertex and widened index data (the file's
  16-bit indices become 32-bit ones), plus first-touch page faults on ~62 MB of fresh memory, against one
  memcpy of 49 MB into memory already touched. Reaching 1.5 x would need the importer to write the
  engine's mesh arrays directly in one pass (and index validation folded into it).
- Photo: on top of the encode, GlRenderer::Capture reads 10 MB back from the GL driver into a
  vector, makes a zero-filled texture and copies the pixels into it, before the same JPEG encode as the
  baseline (about 4 ms over it here). Texture2D has no way to take a buffer over (SetRgbaBytes copies);
  reading back straight into the texture's storage would leave the read-back itself over the encode.
- Start-up: most of the time goes to the dynamic loader and the kernel (perf: ~53 % in ld.so symbol
  look-up, ~34 % kernel page faults and mappings): the one binary links WebKitGTK and GTK and the
  headless run opens the software GL driver for its screenshots. A headless binary without the desktop
  libraries, and opening GL only when a screenshot is asked for, are what would bring it near 50 ms.
- Frame cost in AR mode: not measured yet (no benchmark).
- Timings on a shared machine move by 10-30 % between runs; the ratios move less, the start-up and
  the software renderer's frame (which use many threads) the most.
"""


def medians(folder):
    found = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"].split("/")[0]
            found[name] = b
    return found


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def show(t):
    if t >= 1:
        return f"{t:.3f} s"
    if t >= 1e-3:
        return f"{t * 1e3:.3f} ms"
    return f"{t * 1e6:.2f} us"


def machine():
    cpu = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = "unknown"
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                memory = f"{int(line.split()[1]) / 1048576:.1f} GiB"
                break
    except OSError:
        pass
    flags = ""
    try:
        text = open("/proc/cpuinfo").read()
        flags = " ".join(f for f in ("sse4_2", "avx2", "avx512f") if f" {f}" in text)
    except OSError:
        pass
    return [
        ("CPUs (nproc)", str(os.cpu_count())),
        ("CPU model", cpu),
        ("vector extensions", flags or "none found"),
        ("memory", memory),
        ("system", f"{platform.system()} {platform.release()}"),
        ("compiler", subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]),
    ]


def main():
    folder, target = sys.argv[1], sys.argv[2]
    found = medians(folder)
    rows = []
    def timed(name):
        if "-" in name:
            a, b = name.split("-")
            if a in found and b in found:
                return seconds(found[a]) - seconds(found[b])
            return None
        return seconds(found[name]) if name in found else None

    for figure, name, base, goal, says in FIGURES:
        t = timed(name)
        if t is None:
            rows.append((figure, "not measured", "", "", says, ""))
            continue
        if base and base in found:
            b = seconds(found[base])
            ratio = t / b
            verdict = "" if goal is None else ("met" if ratio <= goal else "MISSED")
            rows.append((figure, show(t), f"{show(b)} ({base})", f"{ratio:.2f}", says, verdict))
        else:
            rows.append((figure, show(t) + (f" ({1 / t:.0f} fps)" if name in FPS else ""), "", "", says, ""))
        for key in name.split("-"):
            for counter, label in COUNTERS.get(key, []):
                if key in found and counter in found[key]:
                    rows.append((f"  {label}", f"{found[key][counter]:.2f}", "", "", "", ""))

    header = ("figure", "median", "baseline median", "ratio", "goal", "")
    widths = [max(len(str(r[k])) for r in rows + [header]) for k in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
    print(line(header))
    for r in rows:
        print(line(r))

    with open(target, "w") as f:
        f.write("# Benchmark results\n\n")
        f.write("Written by `scripts/bench` (medians of 5 repetitions; each ratio is taken between two "
                "medians of the same run).\n\n")
        f.write(f"Run: {datetime.now(timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}\n\n")
        f.write("## Machine\n\n| | |\n|---|---|\n")
        for k, v in machine():
            f.write(f"| {k} | {v} |\n")
        f.write("\n## Figures\n\n| " + " | ".join(header) + " |\n|" + "---|" * len(header) + "\n")
        for r in rows:
            f.write("| " + " | ".join(str(c) for c in r) + " |\n")
        f.write("\n## Notes\n\n" + NOTES)
    print(f"\nbench: wrote {target}")


main()
