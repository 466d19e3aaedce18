"""The tool's records mode on a million generated orders, against pandas:
the filter users write first counts what it says under the standard
precedence, is refused under the default, and the bracketed form counts
the same under both. The bench texts answer alike under both precedences."""
import os
import subprocess

import numpy
import pandas
import pytest

TOOL = os.environ.get("TARVEX_TOOL")
TRAP = "@qty > 10 AND @price < 5"
BRACKETED = "(@qty > 10) AND (@price < 5)"
BENCH = {
    "F1": "--where=(@a * 2 + @b) > 10",
    "F2": "--select=f=(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3",
    "F3": "--where=UPPER(TRIM(@s)) LIKE 'AB%'",
    "F4": "--where=(@a BETWEEN 1 AND 10) AND (@id IN (1, 2, 3, 5, 8))",
}


def tool(*args):
    return subprocess.run([TOOL, "--no-progress", *args], capture_output=True, check=False)


@pytest.fixture(scope="module")
def orders(tmp_path_factory):
    if not TOOL:
        pytest.skip("the tool was not built")
    rng = numpy.random.default_rng(22)
    rows = 1_000_000
    frame = pandas.DataFrame({
        "id": numpy.arange(1, rows + 1),
        "qty": rng.integers(1, 31, rows),
        "price": rng.integers(1, 2001, rows) / 100,
        "a": rng.integers(-200, 1200, rows) / 100,
        "b": rng.integers(-300, 2000, rows) / 100,
        "s": numpy.array([" ab", "AB c", "abx ", "x", "aB"], dtype=object)[rng.integers(0, 5, rows)],
    })
    path = tmp_path_factory.mktemp("orders") / "orders.csv"
    frame.to_csv(path, index=False)
    probe = tool("--in", str(path), "--count")
    if b"left out of this build" in probe.stderr:
        pytest.skip("the tool was built without records mode")
    assert probe.stdout == b"1000000\n"
    return path, frame


def count(path, *args):
    run = tool("--in", str(path), "--count", *args)
    assert (run.returncode, run.stderr) == (0, b"")
    return int(run.stdout)


def test_the_trap_counts_what_it_says_or_is_refused(orders):
    path, frame = orders
    wanted = int(((frame.qty > 10) & (frame.price < 5)).sum())
    assert count(path, "--precedence", "standard", "--where", TRAP) == wanted
    assert count(path, "--where", BRACKETED) == wanted
    assert count(path, "--precedence", "standard", "--where", BRACKETED) == wanted
    refused = tool("--in", str(path), "--count", "--where", TRAP)
    assert (refused.returncode, refused.stdout) == (1, b"")
    assert refused.stderr == (f'error: "{TRAP}" reads as ((@qty > 10) AND @price) < 5\n'
                              f"note: for {BRACKETED} write those brackets, or pass --precedence standard\n").encode()


def test_the_bench_texts_answer_alike_under_both_precedences(orders):
    path, frame = orders
    lines = {}
    for name, option in BENCH.items():
        outputs = [tool("--in", str(path), option, *precedence) for precedence in ([], ["--precedence", "standard"])]
        for run in outputs:
            assert (run.returncode, run.stderr) == (0, b""), name
        assert outputs[0].stdout == outputs[1].stdout, name
        lines[name] = outputs[0].stdout.count(b"\n") - 1
    a, b, s = frame.a, frame.b, frame.s.str.strip().str.upper()
    assert lines["F1"] == int(((a * 2 + b) > 10).sum())
    assert lines["F2"] == len(frame)
    assert lines["F3"] == int(s.str.startswith("AB").sum())
    assert lines["F4"] == int(((a >= 1) & (a <= 10) & frame.id.isin([1, 2, 3, 5, 8])).sum())
