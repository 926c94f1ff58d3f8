# Turns the raw results of bench/run into its report: one "ratio NAME VALUE TARGET" line per
# figure (the median of the per-run ratios, each run's figure divided by its limit of that same
# run), then the absolute medians.
import json
import statistics
import sys
from pathlib import Path


def label(size):
    return f"{size // 1000000}m" if size >= 1000000 else f"{size // 1000}k" if size >= 1000 else str(size)


def runs(path, failures):
    """The real time in ns of every repetition, by benchmark name, in repetition order."""
    by_name = {}
    for entry in json.loads(Path(path).read_text())["benchmarks"]:
        name = entry["run_name"].removesuffix("/manual_time")
        if entry.get("error_occurred"):
            failures.append(f"{name}: {entry.get('error_message', 'failed')}")
            continue
        if entry.get("run_type") != "iteration":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
        by_name.setdefault(name, []).append((entry.get("repetition_index", 0), entry["real_time"] * scale))
    return {name: [t for _, t in sorted(values)] for name, values in by_name.items()}


def main():
    results, big, largest = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    failures = []
    timed = runs(results / "records.json", failures) | runs(results / "ui.json", failures)
    pairs = lambda path: [tuple(float(v) for v in line.split()) for line in path.read_text().split("\n") if line]
    startup = pairs(results / "startup.txt")
    memory = pairs(results / "memory.txt")
    b = str(big)
    rows = [
        (f"startup_{label(big)}", [p for p, _ in startup], [l for _, l in startup], 1.15, "us"),
        (f"readuser_{label(big)}", timed.get(f"readuser/product/{b}"), timed.get(f"readuser/limit/{b}"), 1.5, "ns"),
        ("readuser_growth", timed.get(f"readuser/product/{largest}"), timed.get("readuser/product/10"), 2.0, "ns"),
        (f"listusers_{label(big)}", timed.get(f"listusers/product/{b}"), timed.get(f"list/limit/{b}"), 1.3, "ns"),
        (f"deleteuser_{label(big)}", timed.get(f"deleteuser/product/{b}"), timed.get(f"list/limit/{b}"), 1.3, "ns"),
        ("writeuser", timed.get("writeuser/product"), timed.get("writeuser/limit"), 1.2, "ns"),
        (f"memory_{label(big)}", [p for p, _ in memory], [l for _, l in memory], 1.2, "KiB"),
    ]
    medians = []
    for name, figure, limit, target, unit in rows:
        if not figure or not limit:
            print(f"ratio {name} n/a {target}")
            failures.append(f"{name}: no figure")
            continue
        ratios = [f / l for f, l in zip(figure, limit)]
        print(f"ratio {name} {statistics.median(ratios):.2f} {target}")
        medians.append((name, statistics.median(figure), statistics.median(limit), unit, len(ratios)))
    print()
    for name, figure, limit, unit, count in medians:
        shown = {"ns": lambda v: f"{v / 1e3:.1f} us" if v < 1e6 else f"{v / 1e6:.1f} ms",
                 "us": lambda v: f"{v / 1e3:.1f} ms", "KiB": lambda v: f"{v / 1024:.1f} MiB"}[unit]
        print(f"median {name}: figure {shown(figure)}, limit {shown(limit)} (runs: {count})")
    for failure in failures:
        print(f"failed {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
