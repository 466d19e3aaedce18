#!/usr/bin/python3
"""tarvex from Python against numexpr, pandas and Dask, in one process.

    cmake --preset release && cmake --build --preset release
    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py

Prints one table: ns per row (per call for E1), the peer's ns, and
ratio = tarvex / peer, with the target each ratio is held to.
"""
import argparse
import os
import statistics
import sys
import time
import timeit

import numexpr
import numpy
import pandas

# PYTHONPATH first; otherwise the release build of this checkout
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "release", "python"))
import tarvex  # noqa: E402

F = {
    "F1": "(@a * 2 + @b) > 10",
    "F2": "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3",
    "F3": "UPPER(TRIM(@s)) LIKE 'AB%'",
    "F4": "(@a BETWEEN 1 AND 10) AND (@id IN (1, 2, 3, 5, 8))",
}
NUMEXPR = {
    "F1": "(a * 2 + b) > 10",
    "F2": "(a + b) * (a - b) / (1 + a * a) - b / 3",
    "F4": "(a >= 1) & (a <= 10) & ((id == 1) | (id == 2) | (id == 3) | (id == 5) | (id == 8))",
}


def make_frame(rows, seed=15):
    """Double a and b, Integer id, and texts of 2 to 8 letters with blanks
    around, about one in ten starting "ab"."""
    rng = numpy.random.default_rng(seed)
    letters = numpy.array(list("abcdefghijklmnopqrstuvwxyz"))
    pool = []
    for _ in range(20000):
        word = "".join(rng.choice(letters, rng.integers(2, 9)))
        if rng.random() < 0.1:
            word = "ab" + word[2:]
        elif word.startswith("ab"):
            word = "x" + word[1:]
        pool.append(" " * rng.integers(0, 3) + word + " " * rng.integers(0, 3))
    pool = numpy.array(pool, dtype=object)
    return pandas.DataFrame({
        "a": rng.uniform(0, 12, rows),
        "b": rng.uniform(-5, 10, rows),
        "id": rng.integers(0, 10, rows, dtype=numpy.int32),
        "s": pool[rng.integers(0, len(pool), rows)],
    })


def best_of(call, runs, pause=0.0):
    """Median seconds of runs calls, after one to warm up. A pause before each
    lets a cluster forget the last result: a graph sent again while its keys
    are still being released is answered from memory."""
    call()
    times = []
    for _ in range(runs):
        time.sleep(pause)
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def row(case, ours, peer, theirs, target, scale=1e9):
    ratio = ours / theirs
    ok = "ok" if ratio <= target else "MISSED"
    print(f"{case}\t{ours * scale:.2f}\t{peer}\t{theirs * scale:.2f}\t{ratio:.3f}\t<= {target:g}\t{ok}", flush=True)


def columns(frame, runs):
    rows = len(frame)
    data = {name: frame[name].to_numpy() for name in ("a", "b", "id")}
    for threads in (1, 8):
        numexpr.set_num_threads(threads)
        for case in ("F1", "F2", "F4"):
            e = tarvex.Expression(F[case])
            ours = best_of(lambda: e.evaluate_columns(frame, threads=threads), runs) / rows
            theirs = best_of(lambda: numexpr.evaluate(NUMEXPR[case], local_dict=data), runs) / rows
            row(f"{case}.t{threads}", ours, "numexpr", theirs, 0.2 if case == "F4" else 1)
            if threads == 1:
                pandas_eval = best_of(lambda: frame.eval(NUMEXPR[case]), runs)
                row(f"{case}.t1", ours, "pandas.eval", pandas_eval / rows, 1)
    e = tarvex.Expression(F["F3"])
    for threads in (1, 8):
        ours = best_of(lambda: e.evaluate_columns(frame, threads=threads), runs) / rows
        if threads == 1:
            theirs = best_of(lambda: frame.s.str.strip().str.upper().str.startswith("AB"), max(1, runs // 3)) / rows
        row(f"F3.t{threads}", ours, "pandas.str", theirs, 0.05)


def calls():
    e = tarvex.Expression(F["F1"])
    n = 300000
    evaluate = e.evaluate
    ours = min(timeit.repeat(lambda: evaluate(a=6.0, b=1.0), number=n, repeat=5)) / n
    floor = min(timeit.repeat(lambda: None, number=n, repeat=5)) / n
    print(f"E1\t{ours * 1e9:.1f}\tper call\t{floor * 1e9:.1f}\t-\t<= 1000 ns\t{'ok' if ours <= 1e-6 else 'MISSED'}"
          "\t(peer column: an empty Python call)", flush=True)


def on_dask(rows, runs):
    import logging

    import dask.dataframe as dd
    from distributed import Client, LocalCluster, wait

    import tarvex.dask

    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0", silence_logs=logging.ERROR,
                      memory_limit=0) as cluster, Client(cluster) as client:
        ddf = dd.from_pandas(make_frame(rows, seed=16), npartitions=40).persist()
        wait(ddf)
        cases = {
            "F1": [("dask.mask", lambda: ddf[(ddf.a * 2 + ddf.b) > 10]),
                   ("dask.query", lambda: ddf.query("(a * 2 + b) > 10"))],
            "F3": [("dask.str", lambda: ddf[ddf.s.str.strip().str.upper().str.startswith("AB")])],
        }
        for case, peers in cases.items():
            ours = best_of(lambda: len(tarvex.dask.filter(ddf, F[case])), runs, pause=1) / rows
            for peer, build in peers:
                theirs = best_of(lambda: len(build()), runs, pause=1) / rows
                row(f"D.{case}", ours, peer, theirs, 0.5 if case == "F1" else 0.1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--dask-rows", type=int, default=10_000_000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()
    print(f"# tarvex from {os.path.dirname(tarvex.__file__)}; numexpr {numexpr.__version__}, "
          f"pandas {pandas.__version__}, {os.cpu_count()} cores")
    print("case\ttarvex_ns\tpeer\tpeer_ns\tratio\ttarget\tmet")
    frame = make_frame(args.rows)
    columns(frame, args.runs)
    calls()
    if not args.no_dask:
        on_dask(args.dask_rows, max(3, args.runs // 2))


if __name__ == "__main__":
    main()
