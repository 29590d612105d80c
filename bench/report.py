#!/usr/bin/env python3
"""Runs every benchmark of docs/performance.md in one go and writes docs/performance.md.

    bench/report.py [--build BUILD] [--output FILE] [--core N] [--quick]

The tables are this run's figures: the date, the machine, the load average sampled during the
run, each figure with its spread (the smallest, the median and the largest of its rounds) and
each goal met or not. The prose around them is bench/performance.md.in; every figure in the
written file comes from this run. Everything it measures runs pinned to one core (--core, by
default the last one this process may use), the launcher and what it is compared with alike, so
that no start pays for a wake-up on another core. Runs in an IPC namespace of its own, since
every launch writes the shell queue. --quick takes fewer rounds, for a look at the figures rather
than for the docs. Stopped (Ctrl-C, SIGTERM, SIGHUP), it leaves the output as it was and removes
every file it and the benchmarks made. Needs the build of `cmake --preset default && cmake
--build --preset default` with the benchmarks (Google Benchmark and inih installed), and strace
(apt-get install strace) to count the system calls of a launch."""

import argparse
import datetime
import glob
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def in_private_ipc():
    """Re-runs this script in an IPC namespace of its own, unless it already runs in one."""
    if os.environ.get("PELMORA_REPORT_PRIVATE") == "1":
        return
    env = dict(os.environ, PELMORA_REPORT_PRIVATE="1")
    for unshare in (["unshare", "--ipc"], ["unshare", "--user", "--map-current-user", "--ipc"]):
        if subprocess.run(unshare + ["true"], capture_output=True).returncode == 0:
            child = subprocess.Popen(unshare + [sys.executable] + sys.argv, env=env)
            # A terminal's Ctrl-C reaches the run itself, which cleans up after itself; a stop
            # signal sent to this process is passed on to it.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            for stop in (signal.SIGTERM, signal.SIGHUP):
                signal.signal(stop, lambda number, frame: child.send_signal(number))
            sys.exit(child.wait())
    sys.exit("report: this system refuses a private IPC namespace; the launches would write "
             "this machine's shell queue")


class LoadSampler(threading.Thread):
    """The one-minute load average, every two seconds, while the benchmarks run."""

    def __init__(self):
        super().__init__(daemon=True)
        self.samples = []
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            with open("/proc/loadavg") as f:
                self.samples.append(float(f.read().split()[0]))
            self.stop.wait(2)


def spread(values):
    """(smallest, median, largest)."""
    return min(values), statistics.median(values), max(values)


def fmt(value, digits=1):
    return f"{value:.{digits}f}"


def fmt_spread(values, digits=1):
    low, mid, high = spread(values)
    return f"{fmt(mid, digits)} ({fmt(low, digits)}–{fmt(high, digits)})"


def verdict(ok):
    return "met" if ok else "**NOT met**"


def size_name(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


# --- The settings load --------------------------------------------------------------------------

def settings_benchmarks(bench, repetitions, filter_):
    """Each benchmark's real time per repetition, in microseconds, by name."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        run([bench, f"--benchmark_filter={filter_}", f"--benchmark_repetitions={repetitions}",
             "--benchmark_enable_random_interleaving=true", "--benchmark_out_format=json",
             f"--benchmark_out={out.name}", "--benchmark_format=console"])
        data = json.load(open(out.name))
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            sys.exit(f"report: {b['name']}: {b.get('error_message')}")
        name = b["name"].replace("/real_time", "")
        factor = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        times.setdefault(name, []).append(b["real_time"] * factor)
    return times


def ratios(a, b):
    """The ratio of each round of a to the same round of b (the rounds are interleaved)."""
    return [x / y for x, y in zip(a, b)]


def settings_table(times):
    sizes = sorted({int(n.split("/")[1]) for n in times if n.startswith("LoadLaunchSettingsFromFile/")})
    rows = ["| file | load (µs) | floor (µs) | load / floor | inih (µs) | load, µs per MiB | "
            "bytes alone, µs per MiB |",
            "|---|---|---|---|---|---|---|"]
    worst = (0.0, 0)
    for size in sizes:
        load = times[f"LoadLaunchSettingsFromFile/{size}"]
        floor_ = times[f"FloorOfSixReads/{size}"]
        inih = times[f"InihParseFile/{size}"]
        alone = times[f"ReadBytesSixTimes/{size}"]
        to_floor = ratios(load, floor_)
        mibs = size / (1 << 20)
        big = size >= 1 << 20
        rows.append(f"| {size_name(size)} | {fmt_spread(load)} | {fmt_spread(floor_)} | "
                    f"{fmt_spread(to_floor, 2)} | {fmt_spread(inih)} | "
                    f"{fmt(statistics.median(load) / mibs) if big else ''} | "
                    f"{fmt(statistics.median(alone) / mibs) if big else ''} |")
        if big and statistics.median(to_floor) > worst[0]:
            worst = (statistics.median(to_floor), size)
    goals = [f"| a settings file of any size read in time linear in its size: from 1 MiB to "
             f"{size_name(sizes[-1])}, every load within 2× its floor (six whole reads, each "
             f"with one scan) | worst {fmt(worst[0], 2)}× ({size_name(worst[1])}) | "
             f"{verdict(worst[0] <= 2)} |"]
    return "\n".join(rows), goals


def shapes_table(shape_times, load_times):
    """Each shape's load and its ratio to its floor; the goal compares the loads of one size,
    the random file of bench/settings_text.h among them."""
    names = [n for n in shape_times if n.startswith("LoadLaunchSettingsShaped/")]
    shapes = sorted({n.split("/")[1] for n in names})
    sizes = sorted({int(n.split("/")[2]) for n in names})
    rows = ["| shape | file | load (µs) | load / floor |", "|---|---|---|---|"]
    by_size = {size: {} for size in sizes}
    for size in sizes:
        random_load = load_times.get(f"LoadLaunchSettingsFromFile/{size}")
        if random_load:
            by_size[size]["random"] = statistics.median(random_load)
    for shape in shapes:
        for size in sizes:
            key = f"{shape}/{size}"
            load = shape_times[f"LoadLaunchSettingsShaped/{key}"]
            to_floor = ratios(load, shape_times[f"FloorOfSixReadsShaped/{key}"])
            by_size[size][shape] = statistics.median(load)
            rows.append(f"| {shape} | {size_name(size)} | {fmt_spread(load)} | "
                        f"{fmt_spread(to_floor, 2)} |")
    goals = []
    for size, loads in by_size.items():
        slowest = max(loads, key=loads.get)
        fastest = min(loads, key=loads.get)
        r = loads[slowest] / loads[fastest]
        goals.append(f"| no file shape more than 2× the time of another of the same size "
                     f"({size_name(size)}) | {slowest} {fmt(r, 2)}× {fastest} | "
                     f"{verdict(r <= 2)} |")
    return "\n".join(rows), goals


# --- The whole launch ---------------------------------------------------------------------------

def install(folder, build, viewer, settings_bytes):
    """A folder as the launcher is installed: pelmora.exe, its viewer, perhaps a settings file."""
    os.makedirs(folder)
    shutil.copy(os.path.join(build, "pelmora.exe"), os.path.join(folder, "pelmora.exe"))
    shutil.copy(viewer, os.path.join(folder, "WT6explr.exe"))
    if settings_bytes:
        run([os.path.join(build, "bench", "make_settings"), str(settings_bytes),
             os.path.join(folder, "pelmora.ini"), "WT6explr.exe"])


def startup_rounds(build, folder, rounds, runs):
    """For each round of `runs` alternating starts: the ratio of the launcher's median start to
    the minimal launcher's, both medians, and their difference in microseconds."""
    bench = os.path.join(build, "bench")
    ratio, a, b = [], [], []
    for _ in range(rounds):
        out = run([os.path.join(bench, "startup_timer"), str(runs), str(max(runs // 10, 1)), "--",
                   os.path.join(folder, "pelmora.exe"), "report 2024.doc", "--",
                   os.path.join(bench, "minimal_launcher"), os.path.join(folder, "WT6explr.exe"),
                   "report 2024.doc"]).stdout
        values = dict(line.split() for line in out.splitlines())
        ratio.append(float(values["ratio"]))
        a.append(float(values["median_a_us"]))
        b.append(float(values["median_b_us"]))
    return ratio, a, b, [x - y for x, y in zip(a, b)]


def resident(command, folder, runs=3):
    """The VmRSS and VmHWM in KiB of the launcher `command`, as its viewer (bench/peak_viewer.c,
    in the folder) saw them, for each run."""
    now, peak = [], []
    for _ in range(runs):
        record = os.path.join(folder, "peak.txt")
        if os.path.exists(record):
            os.remove(record)
        run(command + ["report 2024.doc"])
        fields = dict(line.split()[:2] for line in open(record))
        now.append(int(fields["VmRSS:"]))
        peak.append(int(fields["VmHWM:"]))
    return now, peak


def system_calls(command):
    """The system calls of one run of the command and of every process it starts, by name, as
    strace -f counts them."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as out:
        run(["strace", "-f", "-c", "-o", out.name] + command)
        counts = {}
        for line in open(out.name):
            parts = line.split()
            if len(parts) >= 5 and parts[-1] not in ("total", "syscall") and parts[3].isdigit():
                counts[parts[-1]] = int(parts[3])
        return counts


# --- pelmora-ini set ----------------------------------------------------------------------------

SET_SIZES = (1 << 20, 8 << 20)
SET_FLOOR = 1 << 10  # a file small enough to show the set's own floor


def set_timings(build, work, runs):
    """The wall time in seconds and the peak resident size in KiB of each pelmora-ini set, by
    size."""
    ini = os.path.join(build, "pelmora-ini")
    times, peaks = {}, {}
    for size in (SET_FLOOR,) + SET_SIZES:
        original = os.path.join(work, f"set-{size}.ini")
        run([os.path.join(build, "bench", "make_settings"), str(size), original, "Viewer.exe"])
        for _ in range(runs):
            target = os.path.join(work, "set.ini")
            shutil.copy(original, target)
            # Started by bench/peak_run, not by this Python: a process's peak counts the size
            # of the process it was made from.
            out = run([os.path.join(build, "bench", "peak_run"), ini, "set", target, "common",
                       "RUN", "Other.exe"]).stdout
            values = dict(line.split() for line in out.splitlines())
            times.setdefault(size, []).append(float(values["seconds"]))
            peaks.setdefault(size, []).append(int(values["peak_kib"]))
            if values["status"] != "0":
                sys.exit("report: pelmora-ini set failed")
            if run([ini, "get", target, "common", "RUN"]).stdout.strip() != "Other.exe":
                sys.exit("report: pelmora-ini set did not leave the launcher reading the new RUN")
    return times, peaks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--output", default=os.path.join(ROOT, "docs", "performance.md"))
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "bench", "pelmora_settings_bench")
    missing = [f"{program} (build first: cmake --preset default && cmake --build --preset default)"
               for program in [bench, os.path.join(build, "pelmora.exe"),
                               os.path.join(build, "pelmora-ini")] +
               [os.path.join(build, "bench", name) for name in
                ("startup_timer", "minimal_launcher", "exit_viewer", "peak_viewer",
                 "peak_run", "make_settings")]
               if not os.access(program, os.X_OK)]
    missing += [f"{tool} (apt-get install {package})"
                for tool, package in (("strace", "strace"), ("unshare", "util-linux"))
                if shutil.which(tool) is None]
    if missing:
        sys.exit("report: needs " + "; ".join(missing))
    in_private_ipc()
    # Everything measured from here on, and every process it starts, runs on this one core.
    os.sched_setaffinity(0, {args.core})
    repetitions, rounds, runs = (3, 3, 200) if args.quick else (7, 7, 500)

    # Everything the run writes, the benchmarks' own files included, is in one folder that goes
    # however the run ends, a stop signal or Ctrl-C included.
    work = tempfile.mkdtemp(prefix="pelmora-report-")
    os.environ["TMPDIR"] = os.path.join(work, "tmp")
    os.mkdir(os.environ["TMPDIR"])
    tempfile.tempdir = os.environ["TMPDIR"]

    def stop(number, frame):
        print(f"report: stopped; {args.output} is as it was", file=sys.stderr)
        raise SystemExit(128 + number)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)
    try:
        write_report(args, build, bench, repetitions, rounds, runs, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


MEMORY_SIZES = (0, 1 << 10, 16 << 20, 64 << 20)


def write_report(args, build, bench, repetitions, rounds, runs, work):
    sampler = LoadSampler()
    sampler.start()
    began = datetime.datetime.now(datetime.timezone.utc)
    try:
        print("report: the settings load", file=sys.stderr)
        load_times = settings_benchmarks(
            bench, repetitions,
            "^(LoadLaunchSettingsFromFile|FloorOfSixReads|ReadBytesSixTimes|InihParseFile)/")
        print("report: files of hostile shapes", file=sys.stderr)
        shape_times = settings_benchmarks(bench, repetitions,
                                          "^(LoadLaunchSettingsShaped|FloorOfSixReadsShaped)/")

        viewer = os.path.join(build, "bench", "exit_viewer")
        peak_viewer = os.path.join(build, "bench", "peak_viewer")
        minimal = os.path.join(build, "bench", "minimal_launcher")
        install(os.path.join(work, "plain"), build, viewer, 0)
        install(os.path.join(work, "small"), build, viewer, 1 << 10)
        print("report: the whole launch", file=sys.stderr)
        plain = startup_rounds(build, os.path.join(work, "plain"), rounds, runs)
        small = startup_rounds(build, os.path.join(work, "small"), rounds, runs)
        calls = {kind: system_calls([os.path.join(work, kind, "pelmora.exe"), "report 2024.doc"])
                 for kind in ("plain", "small")}
        calls["minimal"] = system_calls([minimal, os.path.join(work, "plain", "WT6explr.exe"),
                                         "report 2024.doc"])
        print("report: memory", file=sys.stderr)
        memory = {}
        for size in MEMORY_SIZES:
            folder = os.path.join(work, f"peak-{size}")
            install(folder, build, peak_viewer, size)
            memory[size] = (resident([os.path.join(folder, "pelmora.exe")], folder),
                            resident([minimal, os.path.join(folder, "WT6explr.exe")], folder))
        print("report: pelmora-ini set", file=sys.stderr)
        sets, set_peaks = set_timings(build, work, 3 if args.quick else 5)
    finally:
        sampler.stop.set()
        sampler.join()

    # --- The tables ------------------------------------------------------------------------------
    t = {}
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                  if line.startswith("model name")), platform.processor() or "not named")
    memory_kib = next(int(line.split()[1]) for line in open("/proc/meminfo")
                      if line.startswith("MemTotal:"))
    compiler = run(["c++", "--version"]).stdout.splitlines()[0] if shutil.which("c++") else "?"
    loads = sampler.samples or [os.getloadavg()[0]]
    caches = []
    for index in sorted(glob.glob("/sys/devices/system/cpu/cpu0/cache/index*")):
        try:
            level = open(os.path.join(index, "level")).read().strip()
            kind = open(os.path.join(index, "type")).read().strip()
            size = open(os.path.join(index, "size")).read().strip()
        except OSError:
            continue
        if kind != "Instruction":
            caches.append(f"L{level} {size}")
    t["machine"] = (
        f"- Measured on {began:%Y-%m-%d} from {began:%H:%M} UTC, for "
        f"{(datetime.datetime.now(datetime.timezone.utc) - began).seconds // 60} minutes, by "
        f"`bench/report.py{' --quick' if args.quick else ''}` on the build in `{args.build}` "
        f"({compiler}), everything it measured pinned to core {args.core}.\n"
        f"- {os.cpu_count()} cores (`nproc`), CPU \"{model}\", "
        f"{memory_kib / (1 << 20):.0f} GiB of memory, Linux {platform.release()}; the first "
        f"core's data caches: {', '.join(caches) or 'not reported'}.\n"
        f"- Load average (one minute) during the run: {fmt_spread(loads, 2)}, sampled every two "
        f"seconds.\n"
        f"- Each figure is the median of its rounds, with the smallest and the largest in "
        f"brackets: {repetitions} interleaved repetitions of each settings benchmark, {rounds} "
        f"rounds of {runs} alternating starts for the whole launch, 3 runs for each resident "
        f"size, {3 if args.quick else 5} sets of each size.")

    table, load_goals = settings_table(load_times)
    t["settings_table"] = table
    table, shape_goals = shapes_table(shape_times, load_times)
    t["shapes_table"] = table

    startup_goals = []
    rows = ["| run | pelmora (µs) | minimal launcher (µs) | ratio | pelmora's overhead (µs) |",
            "|---|---|---|---|---|"]
    for label, result, goal in (("without a settings file", plain, 1.03),
                                ("with a 1 KiB settings file", small, 1.08)):
        rows.append(f"| {label} | {fmt_spread(result[1])} | {fmt_spread(result[2])} | "
                    f"{fmt_spread(result[0], 3)} | {fmt_spread(result[3])} |")
        r = statistics.median(result[0])
        startup_goals.append(f"| start-up {label} within {goal}× the minimal static launcher, "
                             f"pinned | {fmt(r, 3)}×, +{fmt(statistics.median(result[3]))} µs | "
                             f"{verdict(r <= goal)} |")
    t["startup_table"] = "\n".join(rows)

    names = sorted(set().union(*calls.values()), key=lambda n: (-calls["small"].get(n, 0), n))
    t["calls_table"] = "\n".join(
        ["| system call | pelmora, no settings file | pelmora, 1 KiB settings file | "
         "minimal launcher |", "|---|---|---|---|"] +
        [f"| `{name}` | {calls['plain'].get(name, 0)} | {calls['small'].get(name, 0)} | "
         f"{calls['minimal'].get(name, 0)} |" for name in names] +
        [f"| all | {sum(calls['plain'].values())} | {sum(calls['small'].values())} | "
         f"{sum(calls['minimal'].values())} |"])

    memory_goals = []
    rows = ["| settings file | pelmora, resident while the viewer runs (KiB) | minimal launcher, "
            "the same (KiB) | pelmora above it (KiB) | pelmora's peak (KiB) | its peak above the "
            "run without a settings file (KiB) |", "|---|---|---|---|---|---|"]
    peak_none = statistics.median(memory[0][0][1])
    worst_above = (float("-inf"), 0)
    for size, ((now, peak), (minimal_now, _)) in memory.items():
        name = size_name(size) if size else "none"
        above = statistics.median(now) - statistics.median(minimal_now)
        if above > worst_above[0]:
            worst_above = (above, size)
        peak_above = statistics.median(peak) - peak_none
        rows.append(f"| {name} | {fmt_spread(now, 0)} | {fmt_spread(minimal_now, 0)} | "
                    f"{fmt(above, 0)} | {fmt_spread(peak, 0)} | "
                    f"{fmt(peak_above, 0) if size else ''} |")
        if size >= 1 << 20:
            allowed = size // 1024 + 64
            memory_goals.append(f"| a {name} settings file read in the memory of one buffer: the "
                                f"peak at most the file's size and 64 KiB above the run without "
                                f"one | {fmt(peak_above, 0)} KiB, of {allowed} | "
                                f"{verdict(peak_above <= allowed)} |")
    name = size_name(worst_above[1]) if worst_above[1] else "none"
    memory_goals.insert(0, f"| resident while the viewer runs at most 256 KiB above the minimal "
                           f"static launcher's, with any settings file | {fmt(worst_above[0], 0)} "
                           f"KiB at most (settings file {name}) | "
                           f"{verdict(worst_above[0] <= 256)} |")
    t["memory_table"] = "\n".join(rows)

    floor = statistics.median(set_peaks[SET_FLOOR])
    rows = ["| file | pelmora-ini set (ms) | peak resident (KiB) | peak / file | "
            f"peak above the set of a {size_name(SET_FLOOR)} file ({fmt(floor, 0)} KiB) / file |",
            "|---|---|---|---|---|"]
    for size in SET_SIZES:
        peak = statistics.median(set_peaks[size])
        rows.append(f"| {size_name(size)} | {fmt_spread([v * 1000 for v in sets[size]])} | "
                    f"{fmt_spread(set_peaks[size], 0)} | {fmt(peak * 1024 / size, 1)} | "
                    f"{fmt((peak - floor) * 1024 / size, 1)} |")
    t["set_table"] = "\n".join(rows)
    small_set, large_set = SET_SIZES
    growth = statistics.median(sets[large_set]) / statistics.median(sets[small_set])
    set_goals = [f"| `pelmora-ini set` linear: {size_name(large_set)} within 12× the time of "
                 f"{size_name(small_set)} | {fmt(growth, 1)}× | {verdict(growth <= 12)} |"]
    # The goal is set at the large file: at a small one the program's own floor, which no file
    # changes, outweighs what the set holds for the file (the table shows both).
    r = statistics.median(set_peaks[large_set]) * 1024 / large_set
    set_goals.append(f"| `pelmora-ini set`'s peak memory at most 3× the file "
                     f"({size_name(large_set)}) | {fmt(r, 1)}× | {verdict(r <= 3)} |")

    t["goals_table"] = "\n".join(["| goal | measured | |", "|---|---|---|"] + startup_goals +
                                 memory_goals + load_goals + shape_goals + set_goals)

    page = open(os.path.join(ROOT, "bench", "performance.md.in")).read()
    for key, value in t.items():
        page = page.replace("{{" + key + "}}", value)
    if "{{" in page:
        sys.exit("report: the template names a table this script does not make")
    with open(args.output, "w") as out:
        out.write(page)
    print(f"report: wrote {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
