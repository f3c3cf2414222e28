#!/usr/bin/env python3
"""Reads the JSON that mesk_bench writes (--benchmark_out, with repetitions), prints a Markdown
table of the medians with their ratios to the baselines and peers, a table of every benchmark
that has a "before/" twin (the earlier library, measured in the same run) with the ratio of
the two, and draws throughput against body size for mesk, the peers and the memchr line scan.

    python3 bench/plot.py build/bench/results.json [--chart bench/throughput.png]
"""

import argparse
import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        # With repetitions the medians are taken; a single run stands for itself.
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"]
        else:
            name = b["name"]
            if name in runs:
                continue
        runs[name] = b
    return data.get("context", {}), runs


def rate(runs, name, key="bytes_per_second"):
    b = runs.get(name)
    return None if b is None else b.get(key)


def fmt_bytes(v):
    return f"{v / 1e9:.2f} GB/s" if v >= 1e9 else f"{v / 1e6:.0f} MB/s"


def fmt_items(v):
    return f"{v / 1e6:.2f} M/s" if v >= 1e6 else f"{v / 1e3:.0f} k/s"


def ratio_rows(runs):
    """(name, reference name, ratio) for the rows that have a reference."""
    rows = {}
    memchr = rate(runs, "baseline/memchr_lines")
    memcpy = rate(runs, "baseline/memcpy")
    whole = rate(runs, "parse/whole")
    for name in runs:
        v = rate(runs, name)
        if v is None:
            continue
        if name.startswith("parse/") and memchr:
            rows[name] = [("memchr lines", v / memchr)]
            if name.startswith("parse/chunk") and whole:
                rows[name].append(("parse/whole", v / whole))
        elif name.startswith("render/") and memcpy:
            rows[name] = [("memcpy", v / memcpy)]
        elif name.startswith("peer/") and whole:
            messages = rate(runs, "parse/whole", "items_per_second") / rate(runs, name,
                                                                             "items_per_second")
            rows[name] = [("parse/whole ÷ this, bytes/s", whole / v),
                          ("parse/whole ÷ this, messages/s", messages)]
    return rows


BEFORE = "before/"

GROUPS = ["baseline/", "parse/", "render/", "peer/", "list/", "dict/", "names/", "sweep/"]


def order(name):
    """Rows by group, then in the order the program registers them."""
    group = next((i for i, g in enumerate(GROUPS) if name.startswith(g)), len(GROUPS))
    return group


def table(runs):
    ratios = ratio_rows(runs)
    lines = [
        "| benchmark | bytes/s | items/s | allocs/iteration | ratio |",
        "|---|---:|---:|---:|---|",
    ]
    for name, b in sorted(runs.items(), key=lambda item: (order(item[0]),
                                                          item[1].get("family_index", 0))):
        if name.startswith("sweep/") or name.startswith(BEFORE):
            continue
        allocs = b.get("allocs")
        text = "; ".join(f"{r:.2f} × {ref}" if " ÷ " not in ref else f"{ref}: {r:.2f}"
                         for ref, r in ratios.get(name, []))
        lines.append(
            f"| {name} | {fmt_bytes(b['bytes_per_second'])} | {fmt_items(b['items_per_second'])} "
            f"| {allocs:,.0f} | {text} |"
        )
    lines.append("")
    lines.extend(before_and_after(runs))
    lines.append("| body size | mesk | http_parser | hiredis | memchr lines | mesk ÷ memchr |")
    lines.append("|---:|---:|---:|---:|---:|---:|")
    for size in sweep_sizes(runs):
        cells = [rate(runs, f"sweep/{who}/{size}") for who in ("mesk", "http_parser", "hiredis",
                                                               "memchr_lines")]
        if None in cells:
            continue
        lines.append(f"| {size} | " + " | ".join(fmt_bytes(v) for v in cells) +
                     f" | {cells[0] / cells[3]:.2f} |")
    return "\n".join(lines)


def before_and_after(runs):
    """Rows for every benchmark run against both libraries: the earlier one's rate, this
    one's, and the ratio, which is the gain measured in one run."""
    pairs = [(name[len(BEFORE):], b) for name, b in runs.items() if name.startswith(BEFORE)]
    pairs = [(name, b, runs[name]) for name, b in pairs if name in runs]
    if not pairs:
        return []
    lines = [
        "| benchmark | before | after | after ÷ before | allocs/iteration (before, after) |",
        "|---|---:|---:|---:|---:|",
    ]
    for name, before, after in sorted(pairs, key=lambda p: (order(p[0]),
                                                            p[2].get("family_index", 0))):
        ratio = after["bytes_per_second"] / before["bytes_per_second"]
        lines.append(
            f"| {name} | {fmt_bytes(before['bytes_per_second'])} "
            f"| {fmt_bytes(after['bytes_per_second'])} | {ratio:.2f} "
            f"| {before.get('allocs', 0):,.0f}, {after.get('allocs', 0):,.0f} |"
        )
    lines.append("")
    return lines


def sweep_sizes(runs):
    return sorted({int(n.rsplit("/", 1)[1]) for n in runs if n.startswith("sweep/mesk/")})


def chart(runs, context, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    sizes = sweep_sizes(runs)
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    series = [
        ("mesk", "mesk parse", "o-"),
        ("http_parser", "http_parser", "s-"),
        ("hiredis", "hiredis reader", "^-"),
        ("memchr_lines", "memchr line scan (mesk bytes)", "k--"),
    ]
    for key, label, style in series:
        got = [(s, runs[f"sweep/{key}/{s}"]) for s in sizes if f"sweep/{key}/{s}" in runs]
        if not got:
            continue
        xs = [s for s, _ in got]
        left.plot(xs, [b["bytes_per_second"] / 1e9 for _, b in got], style, label=label)
        right.plot(xs, [b["items_per_second"] / 1e6 for _, b in got], style, label=label)
    for ax, ylabel in ((left, "GB/s of each protocol's own bytes"), (right, "million messages/s")):
        ax.set_xscale("log", base=2)
        ax.set_xticks(sizes)
        ax.set_xticklabels([str(s) for s in sizes])
        ax.set_xlabel("body size (bytes)")
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
    left.set_yscale("log")
    right.set_ylim(bottom=0)
    left.legend(fontsize=8)
    fig.suptitle("Parse throughput against body size (medians)", fontsize=11)
    fig.text(0.01, 0.01, f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz",
             fontsize=7, alpha=0.6)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="JSON written by mesk_bench --benchmark_out")
    parser.add_argument("--chart", help="PNG to write")
    args = parser.parse_args()
    context, runs = medians(args.results)
    print(table(runs))
    if args.chart:
        chart(runs, context, args.chart)


if __name__ == "__main__":
    main()
