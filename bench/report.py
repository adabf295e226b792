#!/usr/bin/env python3
"""Reads the Google Benchmark JSON files of two runs and prints the figures beside their
baselines; writes the same table, with the machine's description, to a Markdown file. Every
figure and ratio is the first run's; each ratio is shown with the second run's beside it and
whether the two agree within 10 %. A growth figure is a least-squares line over its sizes, with
the largest distance of a size's median from the line (a quadratic term shows there).
Usage: report.py <run 1 folder> <run 2 folder> <results.md>"""

import glob
import json
import os
import platform
import subprocess
import sys
from datetime import datetime, timezone

# figure, benchmark, baseline benchmark (or None), goal, what the goal says. The goal is a bound on
# the ratio to the baseline (a number), or on the median itself ("abs", seconds), or None.
# A benchmark named "A-B" is the difference of the medians of A and B; a name with "/" holds the
# benchmark's arguments (BM_ArFramePieces/75/50).
FIGURES = [
    ("Page image message (Handle, 16,777,216 base64 chars), warm", "BM_HandleShareImage", "BM_MemcpyMessage", 2.0,
     "<= 2 x memcpy of the message"),
    ("  cold: first message in a new process, vs a copy into fresh memory there", "BM_HandleShareImageCold",
     "BM_MemcpyMessageCold", None, "for the record"),
    ("  of which: base64 decode alone", "BM_DecodeBase64Only", "BM_MemcpyMessage", None, "for the record"),
    ("  the general JSON reader on the same message", "BM_ReadRecordOnly", "BM_MemcpyMessage", None,
     "the path the in-place reader avoids"),
    ("Model import (49 MB GLB house, bytes to pending model), warm", "BM_ImportHouse", "BM_MemcpyGlb", 1.5,
     "<= 1.5 x memcpy of the file"),
    ("  cold: first import in a new process, vs a copy into fresh memory there", "BM_ImportHouseCold",
     "BM_MemcpyGlbCold", 1.1, "<= 1.1 x the cold copy"),
    ("  of which: reading it into the engine's frame where it lies (LoadForSceneInPlace)", "BM_LoadHouseInPlace",
     "BM_MemcpyGlb", None, "for the record"),
    ("  of which: building the scene from it (views taken over)", "BM_InstantiateHouse", "BM_MemcpyGlb", None,
     "for the record"),
    ("  the same read copying the arrays out of the file (LoadForScene)", "BM_LoadHouseForScene", "BM_MemcpyGlb",
     None, "for the record"),
    ("  the same memcpy into fresh memory, warm process", "BM_MemcpyGlbIntoNewMemory", "BM_MemcpyGlb", None,
     "for the record"),
    ("Worst main-thread frame while the 49 MB house loads (import on its worker)", "BM_LoadWorstFrame/house_worker",
     "BM_LoadWorstFrame/house_inline", ("abs", 8e-3), "< 8 ms (baseline: the import inside one frame)"),
    ("  cold: the first load in a new process, worker vs inline", "BM_LoadWorstFrameCold/house_worker",
     "BM_LoadWorstFrameCold/house_inline", ("abs", 8e-3), "< 8 ms (the goal of the warm figure)"),
    ("  hp-mixed-reality/left.glb (2.4 MB, textured)", "BM_LoadWorstFrame/hp_mixed_reality_worker",
     "BM_LoadWorstFrame/hp_mixed_reality_inline", ("abs", 8e-3), "< 8 ms"),
    ("    cold, first load in a new process", "BM_LoadWorstFrameCold/hp_mixed_reality_worker",
     "BM_LoadWorstFrameCold/hp_mixed_reality_inline", ("abs", 8e-3), "< 8 ms (the goal of the warm figure)"),
    ("  oculus-touch/left.glb (2.7 MB)", "BM_LoadWorstFrame/oculus_touch_worker",
     "BM_LoadWorstFrame/oculus_touch_inline", ("abs", 8e-3), "< 8 ms"),
    ("    cold, first load in a new process", "BM_LoadWorstFrameCold/oculus_touch_worker",
     "BM_LoadWorstFrameCold/oculus_touch_inline", ("abs", 8e-3), "< 8 ms (the goal of the warm figure)"),
    ("  samsung-galaxyxr/left.glb (5.2 MB)", "BM_LoadWorstFrame/samsung_galaxyxr_worker",
     "BM_LoadWorstFrame/samsung_galaxyxr_inline", ("abs", 8e-3), "< 8 ms"),
    ("    cold, first load in a new process", "BM_LoadWorstFrameCold/samsung_galaxyxr_worker",
     "BM_LoadWorstFrameCold/samsung_galaxyxr_inline", ("abs", 8e-3), "< 8 ms (the goal of the warm figure)"),
    ("  valve-index/left.glb (6.2 MB)", "BM_LoadWorstFrame/valve_index_worker",
     "BM_LoadWorstFrame/valve_index_inline", ("abs", 8e-3), "< 8 ms"),
    ("    cold, first load in a new process", "BM_LoadWorstFrameCold/valve_index_worker",
     "BM_LoadWorstFrameCold/valve_index_inline", ("abs", 8e-3), "< 8 ms (the goal of the warm figure)"),
    ("  GPU copies of the house's meshes at its first draw (main thread, llvmpipe)", "BM_UploadHouseMeshes",
     "BM_MemcpyHouseFile", ("abs", 8e-3), "< 8 ms (baseline: memcpy of the file)"),
    ("Model download, 49 MB over loopback HTTPS, on a kept connection, vs curl's second transfer",
     "BM_DownloadCurlClient", "BM_DownloadCurlToolKept", 1.25, "time <= 1.25 x curl's"),
    ("  the first fetch (new client: connection and TLS), vs a new curl process (cold by nature)",
     "BM_DownloadCurlClientFirst", "BM_DownloadCurlTool", 1.25, "time <= 1.25 x curl's"),
    ("  cold: the first fetch in a new process, vs a new curl process's own time for its transfer",
     "BM_DownloadCurlClientCold", "BM_DownloadCurlToolOwnTime", None, "for the record"),
    ("Frame cost in AR mode (20 models, 300 pieces, 60 controls, 50 planes, a drag)", "BM_ArFrame/300/50/20/60",
     "BM_WebShellFrame", ("abs", 40e-6), "<= 40 us (baseline: a frame of the web shell)"),
    ("  four times the scene (80 models, 1,200 pieces, 240 controls, 200 planes)", "BM_ArFrame/1200/200/80/240",
     "BM_WebShellFrame", ("abs", 100e-6), "<= 100 us"),
    ("  cold: the first 10 frames of the scene just built in a new process, vs the web shell's the same way",
     "BM_ArFrameCold/300/50/20/60", "BM_WebShellFrameCold", ("abs", 40e-6), "<= 40 us (the warm figure's goal)"),
    ("  cold, four times the scene", "BM_ArFrameCold/1200/200/80/240", "BM_WebShellFrameCold", ("abs", 100e-6),
     "<= 100 us (the warm figure's goal)"),
    ("  growth with pieces (50 planes), 75 to 600 pieces", ("fit", ["BM_ArFramePieces/%d/50/20/60" % n
                                                                    for n in (75, 150, 300, 600)], 0),
     None, None, "a line: every size within 10 % of it"),
    ("  growth with planes (300 pieces), 12 to 100 planes", ("fit", ["BM_ArFramePlanes/300/%d/20/60" % n
                                                                     for n in (12, 25, 50, 100)], 1),
     None, None, "a line: every size within 10 % of it"),
    ("Photo (ArPhoto.Capture, end of frame to SaveAndShare)", "BM_FrameWithPhoto",
     "BM_BareJpegEncode", 1.3, "<= 1.3 x bare libjpeg-turbo encode, q 92"),
    ("  cold: the first photo in a new process, vs the first bare encode there", "BM_FrameWithPhotoCold",
     "BM_BareJpegEncodeCold", None, "for the record"),
    ("  read-back and encode in bands outside a frame", "BM_CaptureAsJpeg", "BM_BareJpegEncode", None,
     "for the record"),
    ("  capture, then encode, outside a frame (the path before bands)", "BM_CaptureAndEncode",
     "BM_BareJpegEncode", None, "for the record"),
    ("  of which: the renderer's capture alone (warm)", "BM_CaptureOnly", "BM_BareJpegEncode", None,
     "for the record"),
    ("Start-up, headless: process start to the first URL loaded (a new process each time: cold by nature)",
     "BM_StartUpToFirstLoad", "BM_SpawnTrue",
     ("abs", 50e-3), "< 50 ms (baseline: spawning /bin/true)"),
    ("  whole process, to its exit", "BM_StartUp", "BM_SpawnTrue", None, "for the record"),
    ("  the same run by tervane-desktop (GTK and WebKitGTK loaded)", "BM_StartUpDesktopBinary", "BM_StartUp", None,
     "what the headless executable saves"),
    ("Renderer, 1080 x 2400 off-screen (software): demo AR scene (sofa, room image, UI)", "BM_RendererFrame",
     "BM_FrameWithoutPhoto", None, "for the record (baseline: house of 200 pieces)"),
    ("  a house of 200 pieces, no camera image or UI", "BM_FrameWithoutPhoto", None, None, "for the record"),
    ("  cold: the house's first frame drawn in a new process, vs an empty scene's first frame there",
     "BM_FirstFrameCold", "BM_FirstEmptyFrameCold", None, "for the record"),
]
# counters shown beside a figure: benchmark -> [(counter, label, source benchmark)]; a label ending
# in "ms" shows the value as milliseconds.
COUNTERS = {
    "BM_HandleShareImage": [("peak_extra_MiB", "peak extra heap memory, MiB (goal: 12.0, the decoded bytes once; "
                             "its own run)", "BM_HandleShareImageMemory")],
    "BM_ImportHouse": [("peak_extra_x_file", "peak heap memory above the downloaded bytes, x file size (goal: the "
                        "whole peak <= 1.1 x the file, so <= 0.1; its own run)", "BM_ImportHouseMemory"),
                       ("file_MB", "file size, MB", "BM_ImportHouse")],
    "BM_LoadWorstFrame/house_worker": [("frames_per_load", "frames from the download's end to the model",
                                        "BM_LoadWorstFrame/house_worker")],
    "BM_FrameWithPhoto": [("capture_encode_ms", "of which: read-back and encode in bands, median, ms",
                           "BM_FrameWithPhoto"),
                          ("jpeg_KiB", "photo JPEG size, KiB", "BM_FrameWithPhoto")],
}
FPS = {"BM_FrameWithoutPhoto", "BM_RendererFrame"}
AGREE = 0.10  # two runs' ratios agree when they differ by at most this part of the first

# What stands in the way of the goals not met, and what the figures are made of, as measured
# when this table was last set up.
NOTES = """\
- Page image message: the top-level "data" string is decoded where it lies in the message (AVX2 or
  SSSE3 base64 kernel, picked at run time, scalar reader for every odd byte); the rest of the message,
  with that string emptied, goes through the JSON reader. What remains over the memcpy is the decoder's
  own pass (16 MiB read, 12 MiB written) and the zero-fill of the 12 MiB result vector.
- Model import: the file is read into the engine's frame where it lies: the plain vertex and
  index data (FLOAT vectors, 16- and 32-bit triangle lists, tightly packed in the binary chunk) is
  checked, mirrored (x), flipped (v) and bounded in place, one pass over each block while it is in
  cache, and the meshes view it there, so the downloaded file becomes the model's storage (kept
  only when most of its binary chunk is such data). Nothing of the vertex data is copied or
  released, so the warm import is about one read-and-write pass over the vertex bytes, and the cold
  one touches no new memory for them. Data in other forms (quantized, interleaved, compressed,
  sparse, in a data: URI) is copied out as before (the LoadForScene row).
- Cold figures: each cold iteration forks a new child process that makes its input untimed (the
  file as downloaded, the page's message, the AR scene, the renderer and its scene, the loader),
  then times the work once; its output lands in memory that process never touched. The import
  and the page message against a copy into fresh memory there; the frame cost as the mean of the
  first 10 frames of a scene just built, against the web shell's first 10 frames; the photo
  against the first bare encode (the compressor made there too); the renderer's first frame of
  the house (shaders compiled, meshes uploaded) against the first frame of an empty scene; a
  load's worst frame as the first load of the process; the download as the first fetch of the
  process (client made there), against a new curl process's own time for its transfer (its
  start-up left out, like the child's). Start-up and the fetch by a new curl process are new
  processes each time: cold by nature. The warm figures repeat the work in one process, reusing the memory
  the last repetition released. Peak memory is counted in runs of their own (the heap allocated on
  the working thread under an unbounded allocation cap), never in the timed ones.
- Load frames: a load through GlbRuntimeLoader with the file handed over at once, every frame
  from the download's end to the pending model timed; "worker" is the desktop app's way (the file
  read, checked and decoded and the scene's meshes, materials and textures made on a worker
  thread; the main thread creates the objects, 2 ms at most per frame), "inline" the main thread
  waiting for the import in one frame (the scenario runner's way, and every host's before). The
  real models are the largest of the npm package @webxr-input-profiles/assets 1.0.20.
- GPU copies at first draw: the renderer hands each mesh's attributes to GL as they lie (one block
  per attribute in one buffer), with no pass over the vertices to interleave them on the main thread
  (before: 9.2-10.6 ms for the house, 3.4-4.3 ms after, old and new binaries run in turn).
- Download: the app's libcurl client (multi interface, polled in a loop) against the curl tool on
  the same loopback server and file, both over TLS, the server keeping connections for the
  benchmark. On a kept connection: the app's client fetching again against curl's own time for
  its second transfer in one process (checked to have opened no new connection). First fetch: a
  new client (connection, TLS handshake) against a new curl process (its start-up included).
- Frame cost: the whole headless frame (web view, HTTP and Android polls, the simulated device's
  planes and hit tests, the engine's frame with every component) but drawing, of the scene built
  through the deep link of the house mode (the "piece:" nodes attached as movable pieces, the
  house placed by its room button), sofas placed beside it, the overlay's 21 controls plus a bar
  of registered buttons, and one finger dragging the selected piece. Before this table: 52.6 us at
  today's scene and 145 us at four times it (perf: a third of the planes' time rebuilding the plane
  list and its hash maps, dynamic_cast in component lookups, Camera::Main walking the scene, the
  component loop calling every component's empty Update through a std::function). Now: the plane
  list is matched in one pass when the device reports the planes kept, in the same order, and the
  device writes them into last frame's buffers; lookups by type answer from what each class was
  found to be; classes without frame work are passed over; Camera::Main looks among the cameras.
- Photo: the frame is read back in bands of 64 rows, top first, into one small buffer, and each
  band is encoded (libjpeg-turbo's scanline interface, the settings tjCompress2 uses at quality 92,
  so the file is byte for byte the one a whole-frame encode gives) while it is still in the cache:
  no 10 MB read-back buffer and no second pass over it (before: 3.8 x with zero-filled buffers and a
  copy; then 1.23 to 1.34 x with the read-back straight into a texture and a whole-frame encode).
  Encoding on a worker thread while the main thread reads back was measured and lost (the new
  thread waits on its creator's core for 1.5 to 2.8 ms), so it is not used.
- Start-up: `tervane` is the headless app alone; the window's commands are tervane-desktop's (the
  launcher execs it from the same folder with the same arguments), so a headless run no longer loads
  GTK and WebKitGTK, and the headless host opens EGL and the GL driver at the first capture only (a
  run without photos or screenshots never does). What remains (perf): the dynamic loader for the ~50
  libraries left (curl with its TLS, SSH, LDAP and Kerberos dependencies, OpenSSL, cpp-httplib, EGL and
  GLES dispatch, Draco, ...), the kernel's mappings and page faults, the loopback HTTPS server's
  threads and certificate, OpenSSL's initialisation.
- Renderer: its benchmark runs in the photo's program, so that its ratio to the house frame is
  taken between interleaved repetitions (before, the two came from programs run minutes apart).
  The demo's AR scene at 1080 x 2400 before and after the metallic-roughness materials
  (the surface model of glTF with the room's environment light, the PBR Neutral tone map, and 4 x
  multisampling resolved before capture), the benchmark binary of each tree run in turn, twice
  each, 3 repetitions a run, on a busy shared machine: medians 40.6 ms before, 167.5 ms after
  (4.1 x), and 81.2 ms after with multisampling off (2.0 x; an earlier run of the same pair: 40.5
  and 148.5 ms, 3.7 x). On llvmpipe the CPU rasterises and resolves all four samples of every
  pixel, and the surface shader (lights, spherical harmonics,
  prefiltered environment, tone map) costs about as much again as the old one; a phone's tiled GPU
  resolves in tile memory, where 4 x multisampling is close to free.
- Page image message: 1.78 x on 2026-12-23, 16 to 19 x in these runs, while its base64 decode
  alone stayed at 1.25 to 1.37 x: the message handling changed since (its checks before decoding),
  not the decoder; not looked into with this table.
- These two runs were taken on a machine shared with several builds and test runs (load average
  about 50 on 15 CPUs): ratios of single-threaded work mostly agree; those of work that waits on
  other threads or processes (download, start-up, renderer, the cold runs' forks) and the ratios
  to sub-microsecond baselines do not reproduce within 10 % there.
- Timings on a shared machine move by 10-30 % between runs; the ratios move less, the start-up and
  the software renderer's frame (which use many threads) the most. The two runs' ratios are shown
  side by side so that a ratio that does not reproduce shows.
"""


def medians(folder):
    found = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") != "median":
                continue
            parts = b["run_name"].split("/")
            # The name with its arguments, without the run's options (min_time:..., real_time).
            full = "/".join(p for p in parts if ":" not in p and p not in ("real_time", "manual_time"))
            found[full] = b
            found.setdefault(parts[0], b)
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


def ratio_text(r):
    """Two decimals, or three significant digits below 0.1, so that a small ratio compared
    between runs shows its digits."""
    return f"{r:.2f}" if r >= 0.1 else f"{r:.3g}"


def fit(points):
    """Least squares line through (size, seconds) points: intercept, slope, largest relative
    distance of a point from the line."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0
    intercept = my - slope * mx
    worst = max(abs(y - (intercept + slope * x)) / y for x, y in points)
    return intercept, slope, worst


def main():
    first, second, target = sys.argv[1], sys.argv[2], sys.argv[3]
    runs = [medians(first), medians(second)]
    rows = []

    def timed(name, run=0):
        found = runs[run]
        return seconds(found[name]) if name in found else None

    def agreement(a, b):
        if a is None or b is None:
            return "", ""
        return ratio_text(b), ("agree" if abs(a - b) <= AGREE * abs(a) else "DIFFER")

    for figure, name, base, goal, says in FIGURES:
        if isinstance(name, tuple) and name[0] == "fit":
            names, axis = name[1], name[2]
            sizes = [float(n.split("/")[1 + axis]) for n in names]
            per_run = []
            for run in (0, 1):
                ts = [timed(n, run) for n in names]
                per_run.append(fit(list(zip(sizes, ts))) if all(ts) else None)
            if per_run[0] is None:
                rows.append((figure, "not measured", "", "", "", "", says, ""))
                continue
            a0, b0, worst0 = per_run[0]
            unit = "piece" if axis == 0 else "plane"
            worst1 = per_run[1][2] if per_run[1] else None
            verdict = "met" if worst0 <= 0.10 and (worst1 is None or worst1 <= 0.10) else "MISSED"
            rows.append((figure, f"{show(a0)} + {show(b0)} per {unit}", "",
                         f"{worst0 * 100:.1f} % off the line", f"{worst1 * 100:.1f} %" if worst1 is not None else "",
                         "", says, verdict))
            continue
        t = timed(name)
        if t is None:
            rows.append((figure, "not measured", "", "", "", "", says, ""))
            continue
        shown = show(t) + (f" ({1 / t:.0f} fps)" if name in FPS else "")
        verdict = ""
        if isinstance(goal, tuple):
            verdict = "met" if t <= goal[1] else "MISSED"
        b = timed(base) if base else None
        if b:
            ratio = t / b
            t2, b2 = timed(name, 1), timed(base, 1)
            ratio2 = t2 / b2 if t2 and b2 else None
            other, agree = agreement(ratio, ratio2)
            if isinstance(goal, (int, float)):
                verdict = "met" if ratio <= goal else "MISSED"
            rows.append((figure, shown, f"{show(b)} ({base})", ratio_text(ratio), other, agree, says, verdict))
        else:
            rows.append((figure, shown, "", "", "", "", says, verdict))
        for counter, label, source in COUNTERS.get(name, []):
            if source in runs[0] and counter in runs[0][source]:
                value = runs[0][source][counter]
                rows.append((f"  {label}", f"{value:.3f}" if label.endswith("ms") else f"{value:.2f}", "", "", "", "",
                             "", ""))

    header = ("figure", "median", "baseline median", "ratio", "ratio, run 2", "runs", "goal", "")
    widths = [max(len(str(r[k])) for r in rows + [header]) for k in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
    print(line(header))
    for r in rows:
        print(line(r))

    with open(target, "w") as f:
        f.write("# Benchmark results\n\n")
        f.write("Written by `scripts/bench`: two runs of every program, each with 5 repetitions of every benchmark "
                "in random interleaved order, without address randomisation, the single-threaded programs on one CPU; "
                "medians; each ratio is taken between two medians of the same run, "
                "the first run's shown with the second's beside it (they agree when within 10 %).\n\n")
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
