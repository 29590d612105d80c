#!/usr/bin/env python3
"""Runs every benchmark of docs/performance.md in one go and writes docs/performance.md.

    bench/report.py [--build BUILD] [--output FILE] [--quick]

The tables are this run's figures: the date, the machine, the load average sampled during the
run, each figure with its spread (the smallest, the median and the largest of its rounds) and
each goal met or not. The prose around them is bench/performance.md.in; every figure in the
written file comes from this run. Runs in an IPC namespace of its own, since every launch writes
the shell queue. --quick takes fewer rounds, for a look at the figures rather than for the docs.
Stopped (Ctrl-C, SIGTERM, SIGHUP), it leaves the output as it was and removes every file it and
the benchmarks made. Needs a build with the benchmarks (Google Benchmark and inih installed)."""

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
import time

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
    rows = ["| file | load (µs) | floor (µs) | load / floor | inih (µs) | load / inih | "
            "load, µs per MiB | bytes alone, µs per MiB |",
            "|---|---|---|---|---|---|---|---|"]
    goals = []
    per_mib, bytes_per_mib = {}, {}
    for size in sizes:
        load = times[f"LoadLaunchSettingsFromFile/{size}"]
        floor_ = times[f"FloorOfSixReads/{size}"]
        inih = times[f"InihParseFile/{size}"]
        alone = times[f"ReadBytesSixTimes/{size}"]
        to_floor = ratios(load, floor_)
        to_inih = ratios(load, inih)
        mibs = size / (1 << 20)
        if size >= 1 << 20:
            per_mib[size] = statistics.median(load) / mibs
            bytes_per_mib[size] = statistics.median(alone) / mibs
        rows.append(f"| {size_name(size)} | {fmt_spread(load)} | {fmt_spread(floor_)} | "
                    f"{fmt_spread(to_floor, 2)} | {fmt_spread(inih)} | {fmt_spread(to_inih, 2)} | "
                    f"{fmt(per_mib[size]) if size in per_mib else ''} | "
                    f"{fmt(bytes_per_mib[size]) if size in bytes_per_mib else ''} |")
        if size == 1 << 10:
            r = statistics.median(to_floor)
            goals.append(f"| a 1 KiB load within 1.4× the six-read floor | {fmt(r, 2)}× | "
                         f"{verdict(r <= 1.4)} |")
        if size >= 1 << 20:
            r = statistics.median(to_inih)
            goals.append(f"| faster than inih at {size_name(size)} | {fmt(r, 2)}× inih's time | "
                         f"{verdict(r < 1)} |")
    if per_mib:
        def growth(figures, smallest_size=0):
            kept = [v for k, v in figures.items() if k >= smallest_size]
            return max(kept) / min(kept)
        load_growth, bytes_growth = growth(per_mib), growth(bytes_per_mib)
        past_caches = growth(per_mib, 16 << 20)
        largest = size_name(max(per_mib))
        goals.append(f"| linear from 1 MiB to {largest}: the cost per MiB at most 1.5× its "
                     f"smallest | {fmt(min(per_mib.values()))} to {fmt(max(per_mib.values()))} µs "
                     f"per MiB, {fmt(load_growth, 2)}× | {verdict(load_growth <= 1.5)} |")
        goals.append(f"| linear as far as the machine allows: the cost per MiB grows no more than "
                     f"reading the bytes alone does, and at most 1.1× from 16 MiB to {largest} | "
                     f"{fmt(load_growth, 2)}× against {fmt(bytes_growth, 2)}×; "
                     f"{fmt(past_caches, 2)}× from 16 MiB | "
                     f"{verdict(load_growth <= bytes_growth and past_caches <= 1.1)} |")
    return "\n".join(rows), goals


def shapes_table(times):
    shapes = sorted({n.split("/")[1] for n in times if n.startswith("LoadLaunchSettingsShaped/")})
    rows = ["| shape | file | load / floor | matching / scan, in memory |", "|---|---|---|---|"]
    worst = {"floor": 0.0, "scan": 0.0}
    for shape in shapes:
        sizes = sorted({int(n.split("/")[2]) for n in times
                        if n.startswith(f"LoadLaunchSettingsShaped/{shape}/")})
        for size in sizes:
            key = f"{shape}/{size}"
            to_floor = ratios(times[f"LoadLaunchSettingsShaped/{key}"],
                              times[f"FloorOfSixReadsShaped/{key}"])
            to_scan = ratios(times[f"MatchInMemory/{key}"], times[f"ScanInMemory/{key}"])
            worst["floor"] = max(worst["floor"], statistics.median(to_floor))
            worst["scan"] = max(worst["scan"], statistics.median(to_scan))
            rows.append(f"| {shape} | {size_name(size)} | {fmt_spread(to_floor, 2)} | "
                        f"{fmt_spread(to_scan, 2)} |")
    goals = [f"| every shape within 2× the six-read floor | worst {fmt(worst['floor'], 2)}× | "
             f"{verdict(worst['floor'] <= 2)} |",
             f"| every shape's matching within 2× a scan of the same text | worst "
             f"{fmt(worst['scan'], 2)}× | {verdict(worst['scan'] <= 2)} |"]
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
    """The ratio of the launcher's median start to the minimal launcher's, and both medians,
    for each round of `runs` alternating starts."""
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
    return ratio, a, b


class BusyMachine:
    """One process spinning on every core while it lasts."""

    def __enter__(self):
        self.spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                         for _ in range(os.cpu_count() or 1)]
        time.sleep(1)
        return self

    def __exit__(self, *exc):
        for p in self.spinners:
            p.kill()
            p.wait()


def resident(folder, runs=3):
    """The launcher's VmRSS and VmHWM in KiB as its viewer saw them, for each run."""
    now, peak = [], []
    for _ in range(runs):
        record = os.path.join(folder, "peak.txt")
        if os.path.exists(record):
            os.remove(record)
        run([os.path.join(folder, "pelmora.exe"), "report 2024.doc"])
        fields = dict(line.split()[:2] for line in open(record))
        now.append(int(fields["VmRSS:"]))
        peak.append(int(fields["VmHWM:"]))
    return now, peak


def system_calls(build, folder):
    """The system calls of one launch, by name, as strace counts them; None without strace."""
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile(suffix=".txt") as out:
        run(["strace", "-c", "-o", out.name, os.path.join(folder, "pelmora.exe"), "report.doc"])
        counts = {}
        for line in open(out.name):
            parts = line.split()
            if len(parts) >= 5 and parts[-1] not in ("total", "syscall") and parts[3].isdigit():
                counts[parts[-1]] = int(parts[3])
        return counts


# --- pelmora-ini set ----------------------------------------------------------------------------

def set_timings(build, work, runs):
    ini = os.path.join(build, "pelmora-ini")
    times = {}
    for size in (256 << 10, 1 << 20, 4 << 20):
        original = os.path.join(work, f"set-{size}.ini")
        run([os.path.join(build, "bench", "make_settings"), str(size), original, "Viewer.exe"])
        for _ in range(runs):
            target = os.path.join(work, "set.ini")
            shutil.copy(original, target)
            start = time.perf_counter()
            run([ini, "set", target, "common", "RUN", "Other.exe"])
            times.setdefault(size, []).append(time.perf_counter() - start)
            if run([ini, "get", target, "common", "RUN"]).stdout.strip() != "Other.exe":
                sys.exit("report: pelmora-ini set did not leave the launcher reading the new RUN")
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--output", default=os.path.join(ROOT, "docs", "performance.md"))
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    in_private_ipc()
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "bench", "pelmora_settings_bench")
    for program in (bench, os.path.join(build, "pelmora.exe"), os.path.join(build, "pelmora-ini")):
        if not os.access(program, os.X_OK):
            sys.exit(f"report: build first (missing {program})")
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


def write_report(args, build, bench, repetitions, rounds, runs, work):
    sampler = LoadSampler()
    sampler.start()
    began = datetime.datetime.now(datetime.timezone.utc)
    print("report: the settings load", file=sys.stderr)
    load_times = settings_benchmarks(
        bench, repetitions, "^(LoadLaunchSettingsFromFile|FloorOfSixReads|ReadBytesSixTimes|InihParseFile)/")
    print("report: files of hostile shapes", file=sys.stderr)
    shape_times = settings_benchmarks(
        bench, repetitions,
        "^(LoadLaunchSettingsShaped|FloorOfSixReadsShaped|MatchInMemory|ScanInMemory)/")

    try:
        viewer = os.path.join(build, "bench", "exit_viewer")
        peak_viewer = os.path.join(build, "bench", "peak_viewer")
        install(os.path.join(work, "plain"), build, viewer, 0)
        install(os.path.join(work, "small"), build, viewer, 1 << 10)
        print("report: the whole launch", file=sys.stderr)
        plain = startup_rounds(build, os.path.join(work, "plain"), rounds, runs)
        small = startup_rounds(build, os.path.join(work, "small"), rounds, runs)
        print("report: memory", file=sys.stderr)
        memory = {}
        for size in (0, 16 << 20, 64 << 20):
            folder = os.path.join(work, f"peak-{size}")
            install(folder, build, peak_viewer, size)
            memory[size] = resident(folder)
        calls = system_calls(build, os.path.join(work, "small"))
        print("report: pelmora-ini set", file=sys.stderr)
        sets = set_timings(build, work, 3 if args.quick else 5)
        # Last, and outside the run's load average, which would trail the spinning processes
        # for minutes.
        sampler.stop.set()
        sampler.join()
        print("report: the whole launch on a busy machine", file=sys.stderr)
        with BusyMachine():
            busy = startup_rounds(build, os.path.join(work, "small"), rounds, runs)
            # The one-minute average trails the spinning processes: taken at the end.
            busy_load = os.getloadavg()[0]
    finally:
        sampler.stop.set()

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
        f"({compiler}).\n"
        f"- {os.cpu_count()} cores (`nproc`), CPU \"{model}\", "
        f"{memory_kib / (1 << 20):.0f} GiB of memory, Linux {platform.release()}; the first "
        f"core's data caches: {', '.join(caches) or 'not reported'}.\n"
        f"- Load average (one minute) during the run: {fmt_spread(loads, 2)}, sampled every two "
        f"seconds until the busy-machine run, which comes last.\n"
        f"- Each figure is the median of its rounds, with the smallest and the largest in "
        f"brackets: {repetitions} interleaved repetitions of each settings benchmark, {rounds} "
        f"rounds of {runs} alternating starts for the whole launch.")

    table, load_goals = settings_table(load_times)
    t["settings_table"] = table
    table, shape_goals = shapes_table(shape_times)
    t["shapes_table"] = table

    startup_goals = []
    rows = ["| run | pelmora (µs) | minimal launcher (µs) | ratio |", "|---|---|---|---|"]
    for label, result, goal in (("without a settings file", plain, 1.03),
                                ("with a 1 KiB settings file", small, 1.06)):
        rows.append(f"| {label} | {fmt_spread(result[1])} | {fmt_spread(result[2])} | "
                    f"{fmt_spread(result[0], 3)} |")
        r = statistics.median(result[0])
        startup_goals.append(f"| the whole launch {label} within {goal}× the minimal launcher | "
                             f"{fmt(r, 3)}× | {verdict(r <= goal)} |")
    t["startup_table"] = "\n".join(rows)
    t["busy_table"] = "\n".join([
        "| machine | load average | pelmora (µs) | minimal launcher (µs) | ratio |",
        "|---|---|---|---|---|",
        f"| as above | {fmt_spread(loads, 2)} | {fmt_spread(small[1])} | {fmt_spread(small[2])} | "
        f"{fmt_spread(small[0], 3)} |",
        f"| every core busy ({os.cpu_count()} spinning processes) | {fmt(busy_load, 2)} at the "
        f"end | {fmt_spread(busy[1])} | {fmt_spread(busy[2])} | {fmt_spread(busy[0], 3)} |"])
    quiet_ratio, busy_ratio = statistics.median(small[0]), statistics.median(busy[0])
    t["busy_summary"] = (
        f"With every core busy the ratio moved from {fmt(quiet_ratio, 3)} to {fmt(busy_ratio, 3)}, "
        f"and its rounds spread over {fmt(min(busy[0]), 3)}–{fmt(max(busy[0]), 3)} against "
        f"{fmt(min(small[0]), 3)}–{fmt(max(small[0]), 3)}; single starts varied far more (the "
        f"slowest round's median start took {fmt(max(busy[1]) / min(busy[1]), 1)}× the fastest's), "
        f"so only a ratio of starts alternated in one run, on a machine as quiet as can be had, "
        f"says much about the launcher.")

    memory_goals = []
    rows = ["| settings file | resident while the viewer runs (KiB) | peak during the run (KiB) |",
            "|---|---|---|"]
    for size, (now, peak) in memory.items():
        name = size_name(size) if size else "none"
        rows.append(f"| {name} | {fmt_spread(now, 0)} | {fmt_spread(peak, 0)} |")
        memory_goals.append(f"| resident within 1 MiB while the viewer runs, settings file "
                            f"{name} | {max(now)} KiB at most | {verdict(max(now) <= 1024)} |")
        if size:
            allowed = size // 1024 + 1024
            memory_goals.append(f"| the peak of a load at most one buffer ({name}) above 1 MiB | "
                                f"{max(peak)} KiB at most, of {allowed} | "
                                f"{verdict(max(peak) <= allowed)} |")
    t["memory_table"] = "\n".join(rows)

    if calls is None:
        t["calls_table"] = "(strace is not installed here: no count of system calls.)"
    else:
        files = ("openat", "newfstatat", "fstat", "pread64", "read", "close", "fcntl")
        listed = sorted(calls.items(), key=lambda kv: -kv[1])
        t["calls_table"] = "\n".join(
            ["| system call | calls in one launch with a 1 KiB settings file |", "|---|---|"] +
            [f"| `{name}`{' (file services)' if name in files else ''} | {count} |"
             for name, count in listed] +
            [f"| all | {sum(calls.values())} |"])

    rows = ["| file | pelmora-ini set (ms) |", "|---|---|"]
    for size, values in sets.items():
        rows.append(f"| {size_name(size)} | {fmt_spread([v * 1000 for v in values])} |")
    t["set_table"] = "\n".join(rows)
    growth = statistics.median(sets[4 << 20]) / statistics.median(sets[256 << 10])
    slowest = max(statistics.median(v) for v in sets.values())
    set_goals = [f"| `pelmora-ini set` linear: 4 MiB within 20× 256 KiB | {fmt(growth, 1)}× | "
                 f"{verdict(growth <= 20)} |",
                 f"| `pelmora-ini set` under a second at every size | {fmt(slowest, 2)} s at most | "
                 f"{verdict(slowest < 1)} |"]

    t["goals_table"] = "\n".join(["| goal | measured | |", "|---|---|---|"] + load_goals +
                                 shape_goals + startup_goals + memory_goals + set_goals)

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
