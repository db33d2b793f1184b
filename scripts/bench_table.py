#!/usr/bin/env python3
"""Prints one table of every benchmark measure: our figure, the reference measured beside
it in the same run, the ratio and the goal. Reads the Google Benchmark JSON files
(<bench>.json) and whole-process results (process/<script name>.json) of a results folder,
paired by bench/table.json."""

import argparse
import datetime
import json
import os
import re
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def runs_matching(results, selector):
    """The iteration runs of one benchmark whose name matches selector (whole name)."""
    pattern = re.compile(selector["name"])
    return [b for b in results.get("benchmarks", [])
            if b.get("run_type", "iteration") == "iteration" and pattern.fullmatch(b["name"])]


def figure(runs, selector):
    """(value, kind): the median over repetitions of a counter, or of the real time in ns."""
    if "counter" in selector:
        values = [r[selector["counter"]] for r in runs if selector["counter"] in r]
        return (statistics.median(values), "counter") if values else (None, None)
    values = [r["real_time"] * TO_NS[r.get("time_unit", "ns")] for r in runs]
    return (statistics.median(values), "time") if values else (None, None)


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def fmt_rate(value, counter):
    unit = counter.split("_")[-1] if "_" in counter else counter
    for prefix, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if abs(value) >= scale:
            return f"{value / scale:.3g} {prefix}{unit}"
    return f"{value:.3g} {unit}"


def fmt(value, kind, selector):
    if value is None:
        return "—"
    if kind == "time":
        return fmt_time(value)
    if kind == "seconds":
        return fmt_time(value * 1e9)
    counter = selector.get("counter", "")
    if "/s" in counter:
        return fmt_rate(value, counter)
    return f"{value:.3g}"


def evaluate(measure, results_dir):
    """One table row as a dict, or a row with a 'missing' note."""
    row = {"measure": measure["measure"], "ours": "—", "reference": "—", "ratio": "—",
           "goal": "", "met": "", "counters": "", "missing": None}
    if "goal" in measure:
        row["goal"] = f"≤ {measure['goal']:g}x"
    elif "max" in measure:
        row["goal"] = f"≤ {measure['max']:g}"
    counters = {}
    if "process" in measure:
        name = os.path.splitext(os.path.basename(measure["process"]))[0]
        data = load_json(os.path.join(results_dir, "process", name + ".json"))
        if data is None:
            script = os.path.join(ROOT, measure["process"])
            row["missing"] = ("no script " + measure["process"]) if not os.path.exists(script) \
                else "no result from " + measure["process"]
            return row
        ours, ref = data.get("ours_s"), data.get("reference_s")
        ours_kind = ref_kind = "seconds"
        counters = data.get("counters", {})
        spec_ours = spec_ref = {}
    else:
        results = load_json(os.path.join(results_dir, measure["bench"] + ".json"))
        if results is None:
            row["missing"] = f"{measure['bench']} did not run or is not built"
            return row
        if "ours" not in measure:
            row["missing"] = f"{measure['bench']}: no benchmark mapped in bench/table.json yet"
            return row
        spec_ours, spec_ref = measure["ours"], measure.get("reference")
        ours_runs = runs_matching(results, spec_ours)
        if not ours_runs:
            row["missing"] = f"{measure['bench']}: no run named {spec_ours['name']}"
            return row
        ours, ours_kind = figure(ours_runs, spec_ours)
        ref, ref_kind = (None, None)
        if spec_ref is not None:
            ref_runs = runs_matching(results, spec_ref)
            if not ref_runs:
                row["missing"] = f"{measure['bench']}: no run named {spec_ref['name']}"
                return row
            ref, ref_kind = figure(ref_runs, spec_ref)
        for c in measure.get("counters", []):
            values = [r[c] for r in ours_runs if c in r]
            if values:
                counters[c] = statistics.median(values)
    row["ours"] = fmt(ours, ours_kind, spec_ours)
    row["reference"] = fmt(ref, ref_kind, spec_ref or {})
    ratio = None
    if ours is not None and ref:
        # Always ours' cost over the reference's: rates are inverted.
        ratio = ref / ours if measure.get("higher_is_better") else ours / ref
        row["ratio"] = f"{ratio:.2f}x"
    if "goal" in measure and ratio is not None:
        row["met"] = "yes" if ratio <= measure["goal"] else "NO"
    elif "max" in measure and ours is not None:
        row["met"] = "yes" if ours <= measure["max"] else "NO"
    wanted = measure.get("counters", list(counters))
    row["counters"] = ", ".join(f"{c} {counters[c]:.3g}" for c in wanted if c in counters)
    return row


COLUMNS = [("measure", "Measure"), ("ours", "Ours"), ("reference", "Reference"),
           ("ratio", "Ratio"), ("goal", "Goal"), ("met", "Met"), ("counters", "Counters")]


def context_line(results_dir):
    for name in sorted(os.listdir(results_dir)):
        data = load_json(os.path.join(results_dir, name)) if name.endswith(".json") else None
        if data and "context" in data:
            ctx = data["context"]
            return f"{ctx.get('date', '')}, {ctx.get('num_cpus', os.cpu_count())} cores, " \
                   f"load average {', '.join(f'{x:.1f}' for x in ctx.get('load_avg', []))}"
    return f"{datetime.datetime.now().isoformat(timespec='seconds')}, {os.cpu_count()} cores"


def render(rows, markdown):
    present = [r for r in rows if r["missing"] is None]
    missing = [r for r in rows if r["missing"] is not None]
    out = []
    if markdown:
        out.append("| " + " | ".join(t for _, t in COLUMNS) + " |")
        out.append("|" + "---|" * len(COLUMNS))
        for r in present:
            out.append("| " + " | ".join(r[k] or " " for k, _ in COLUMNS) + " |")
    else:
        widths = {k: max([len(t)] + [len(r[k]) for r in present]) for k, t in COLUMNS}
        out.append("  ".join(t.ljust(widths[k]) for k, t in COLUMNS).rstrip())
        out.append("  ".join("-" * widths[k] for k, _ in COLUMNS))
        for r in present:
            out.append("  ".join(r[k].ljust(widths[k]) for k, _ in COLUMNS).rstrip())
    if missing:
        out.append("")
        out.append("Missing measures:")
        out.extend(f"- {r['measure']}: {r['missing']}" for r in missing)
    return "\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("results", help="folder with <bench>.json and process/*.json")
    parser.add_argument("--table", default=os.path.join(ROOT, "bench", "table.json"))
    parser.add_argument("--markdown", action="store_true", help="a Markdown table")
    parser.add_argument("--processes", action="store_true",
                        help="only list the process scripts of the table, one a line")
    args = parser.parse_args(argv)
    table = load_json(args.table)
    if table is None or not isinstance(table.get("measures"), list):
        print(f"bench_table: cannot read {args.table}", file=sys.stderr)
        return 2
    if args.processes:
        for m in table["measures"]:
            if "process" in m:
                print(m["process"])
        return 0
    if not os.path.isdir(args.results):
        print(f"bench_table: no results folder {args.results}", file=sys.stderr)
        return 2
    rows = [evaluate(m, args.results) for m in table["measures"]]
    print("Measured " + context_line(args.results) + ".")
    print("Ratio: our cost over the reference's in the same run (below 1: ours is faster).")
    print()
    print(render(rows, args.markdown))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
