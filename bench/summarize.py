# Turns the raw results of bench/run into its report: one "ratio NAME VALUE TARGET" line per
# figure (the median of the per-run ratios, each run's figure divided by its limit of that same
# run; TARGET "info" for a line that only informs; for a figure whose limit is a time added,
# VALUE is the milliseconds added, see keeper_login_added_ms), then the absolute medians and the
# keeper's start, then the server figures through the 1 ms relay.
import json
import re
import statistics
import sys
from pathlib import Path


def label(size):
    return f"{size // 1000000}m" if size >= 1000000 else f"{size // 1000}k" if size >= 1000 else str(size)


def runs(path, failures, counter=None):
    """The real time in ns (or the counter) of every repetition, by benchmark name, in repetition order."""
    by_name = {}
    if not Path(path).exists():
        return by_name
    for entry in json.loads(Path(path).read_text())["benchmarks"]:
        name = re.sub(r"/(manual_time|iterations:\d+)$", "", entry["run_name"])
        if entry.get("error_occurred"):
            failures.append(f"{name}: {entry.get('error_message', 'failed')}")
            continue
        if entry.get("run_type") != "iteration":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
        value = entry.get(counter) if counter else entry["real_time"] * scale
        if value is not None:
            by_name.setdefault(name, []).append((entry.get("repetition_index", 0), value))
    return {name: [t for _, t in sorted(values)] for name, values in by_name.items()}


def main():
    results, big, largest = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    failures = []
    timed = runs(results / "records.json", failures) | runs(results / "ui.json", failures)
    keeper = runs(results / "keeper-figures.json", failures)
    pairs = lambda path: [tuple(float(v) for v in line.split()) for line in path.read_text().split("\n") if line]
    startup = pairs(results / "startup.txt")
    memory = pairs(results / "memory.txt")
    server = runs(results / "server.json", failures)
    trips = runs(results / "server.json", failures, "round_trips")
    # The writes take turns with their limit in one benchmark, each timed on its own.
    written = runs(results / "server.json", failures, "product_ns")
    written_limit = runs(results / "server.json", failures, "limit_ns")
    has_server = (results / "server.json").exists()
    # The tool's lines: "NAME FIGURE LIMIT" per run, -1 for a run that failed.
    admin = {}
    admin_file = results / "admin.txt"
    for line in admin_file.read_text().split("\n") if admin_file.exists() else []:
        if line:
            name, figure, limit = line.split()
            if float(figure) < 0 or float(limit) < 0:
                failures.append(f"{name}: a run failed (see admin.log)")
                continue
            admin.setdefault(name, ([], []))
            admin[name][0].append(float(figure))
            admin[name][1].append(float(limit))
    at = lambda name, i: admin.get(name, ([], []))[i]
    l, k = label(largest), label(big)
    # Cost per record at the largest size against at 10,000.
    growth = [(f / largest) / (g / 10000) for f, g in zip(at(f"admin_check_{l}", 0), at("admin_check_10k", 0))]
    b = str(big)
    rows = [
        (f"startup_{label(big)}", [r[0] for r in startup], [r[1] for r in startup], 1.05, "us"),
        (f"startup_bare_{label(big)}", [r[0] for r in startup], [r[2] for r in startup], "info", "us"),
        (f"readuser_{label(big)}", timed.get(f"readuser/product/{b}"), timed.get(f"readuser/limit/{b}"), 1.5, "ns"),
        ("readuser_growth", timed.get(f"readuser/product/{largest}"), timed.get(f"readuser/limit/{largest}"), 1.3, "ns"),
        (f"listusers_{label(big)}", timed.get(f"listusers/product/{b}"), timed.get(f"list/limit/{b}"), 1.3, "ns"),
        (f"deleteuser_{label(big)}", timed.get(f"deleteuser/product/{b}"), timed.get(f"list/limit/{b}"), 1.3, "ns"),
        ("writeuser", timed.get("writeuser/product"), timed.get("writeuser/limit"), 1.2, "ns"),
        (f"memory_{label(big)}", [p for p, _ in memory], [l for _, l in memory], 1.2, "KiB"),
        # The limit of a login through the keeper is a time, not a ratio: at most 10 ms more than
        # the same login on the own record set. Its line carries, in the VALUE place, the median
        # through the keeper less the median on the own record set, in milliseconds.
        ("keeper_login_added_ms", keeper.get(f"keeper_login/keeper/{b}"), keeper.get(f"keeper_login/own/{b}"), 10,
         "added ms"),
        (f"keeper_listusers_{label(big)}", keeper.get(f"keeper_listusers/keeper/{b}"),
         keeper.get(f"keeper_listusers/own/{b}"), 1.3, "ns"),
    ] + [(name, at(name, 0), at(name, 1), 3.0, "ns") for name in
         [f"admin_check_{l}", f"admin_list_{l}", f"admin_list_json_{l}", f"admin_show_{l}", f"admin_batch_{k}",
          f"admin_import_csv_{k}", f"admin_check_legacy_{k}"]] + [
        ("admin_check_growth", growth, [1.0] * len(growth), 1.2, "ratio"),
        (f"admin_list_json_memory_{l}", at(f"admin_list_json_memory_{l}", 0), at(f"admin_list_json_memory_{l}", 1),
         1.5, "KiB"),
    ]
    server_rows = [
        (f"server_readuser_{label(big)}", server.get(f"server_readuser/product/{b}"),
         server.get(f"server_readuser/limit/{b}"), 1.5, "ns"),
        ("server_readuser_growth", server.get(f"server_readuser/product/{largest}"),
         server.get("server_readuser/product/10000"), 1.2, "ns"),
        ("server_writeuser", written.get("server_writeuser/paired"), written_limit.get("server_writeuser/paired"), 1.2,
         "ns"),
        (f"server_listusers_{label(big)}", server.get(f"server_listusers/product/{b}"),
         server.get(f"server_listusers/limit/{b}"), 1.3, "ns"),
        ("server_roundtrips_readuser", trips.get("server_roundtrips/product"), trips.get("server_roundtrips/limit"), 1,
         "trips"),
    ]
    if not has_server:
        for name, *_ in server_rows:
            print(f"ratio {name} skipped: no PostgreSQL")
        server_rows = []
    medians = []
    for name, figure, limit, target, unit in rows + server_rows:
        if not figure or not limit:
            print(f"ratio {name} n/a {target}")
            failures.append(f"{name}: no figure")
            continue
        ratios = [f / l for f, l in zip(figure, limit)]
        if unit == "added ms":
            added = (statistics.median(figure) - statistics.median(limit)) / 1e6
            print(f"ratio {name} {added:.2f} {target}")
            unit = "ns"
        else:
            print(f"ratio {name} {statistics.median(ratios):.2f} {target}")
        medians.append((name, statistics.median(figure), statistics.median(limit), unit, len(ratios)))
    print()
    shows = {"ns": lambda v: f"{v / 1e3:.1f} us" if v < 1e6 else f"{v / 1e6:.1f} ms",
             "us": lambda v: f"{v / 1e3:.1f} ms", "KiB": lambda v: f"{v / 1024:.1f} MiB", "trips": lambda v: f"{v:g}",
             "ratio": lambda v: f"{v:.2f}"}
    for name, figure, limit, unit, count in medians:
        print(f"median {name}: figure {shows[unit](figure)}, limit {shows[unit](limit)} (runs: {count})")
    # The keeper's start, for what it adds before the login dialog: from the spawn to its note
    # that it opened the users, beside the program's own opening of the same file.
    started, opened = keeper.get(f"keeper_start/keeper/{b}"), keeper.get(f"keeper_start/own/{b}")
    if started and opened:
        print(f"info keeper_start_{label(big)}: {shows['ns'](statistics.median(started))} from the spawn to the "
              f"keeper's note that it opened the users; the own opening {shows['ns'](statistics.median(opened))} "
              f"(runs: {len(started)})")
    else:
        failures.append(f"keeper_start_{label(big)}: no figure")
    # The same server figures with every packet held 1 ms each way, for what a network costs.
    network = runs(results / "network.json", failures)
    if network:
        paired = lambda counter: runs(results / "network.json", failures, counter).get("server_writeuser/paired")
        print()
        for name, figure, limit in [
            (f"network_readuser_{label(big)}", network.get(f"server_readuser/product/{b}"),
             network.get(f"server_readuser/limit/{b}")),
            ("network_writeuser", paired("product_ns"), paired("limit_ns")),
            (f"network_listusers_{label(big)}", network.get(f"server_listusers/product/{b}"),
             network.get(f"server_listusers/limit/{b}")),
        ]:
            if figure and limit:
                ratio = statistics.median([f / l for f, l in zip(figure, limit)])
                print(f"network {name}: figure {shows['ns'](statistics.median(figure))}, "
                      f"limit {shows['ns'](statistics.median(limit))}, ratio {ratio:.2f}")
            else:
                failures.append(f"{name}: no figure")
    for failure in failures:
        print(f"failed {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
