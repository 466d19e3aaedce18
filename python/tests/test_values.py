"""Python values in and out of one evaluation, and the ways of giving them."""
import collections
import decimal
import math
import pickle
import subprocess
import sys
import threading
import time

import numpy
import pandas
import pytest

import tarvex
from tarvex import Expression

D = decimal.Decimal

# Each comes back as itself, of its own type.
ROUND_TRIPS = [
    True, False, 0, -1, 2**31 - 1, -(2**31), 1.5, -0.0, math.inf, None,
    "", "text", "é ü ß", "tab\tNUL\0", "\udcff\udc80",  # bytes that are no UTF-8, as surrogateescape gives them
    D("1.2345"), D("-922337203685477.5808"), D("922337203685477.5807"),
]


@pytest.mark.parametrize("value", ROUND_TRIPS, ids=repr)
def test_a_value_comes_back_as_itself(value):
    result = Expression("@v").evaluate(v=value)
    assert type(result) is type(value)
    assert result == value if value is not None else result is None
    if isinstance(value, float):
        assert math.copysign(1, result) == math.copysign(1, value)


@pytest.mark.parametrize("value, expected", [
    (2**31, 2147483648.0),                      # outside 32 bits: a Double
    (-(2**31) - 1, -2147483649.0),
    (2**70, float(2**70)),
    (b"\xffab", "\udcffab"),                    # bytes are a String of those bytes
    (D("0.00005"), D("0.0000")),                # four decimals, half to even
    (D("0.00015"), D("0.0002")),
    (D("7"), D("7.0000")),
    (D("922337203685477.58074"), D("922337203685477.5807")),  # the largest, rounded to it
    (D("-1e-999999999"), D("0.0000")),
    (numpy.int64(5), 5),
    (numpy.uint64(2**63), float(2**63)),
    (numpy.float32(1.5), 1.5),
    (numpy.bool_(True), True),
    (pandas.NA, None),
], ids=repr)
def test_a_value_is_mapped(value, expected):
    result = Expression("@v").evaluate(v=value)
    assert type(result) is type(expected) and result == expected or result is expected is None


@pytest.mark.parametrize("text, expected", [
    ("7 / 2", 3.5),
    ("LENGTH('abc')", 3),
    ("'a' + 'b'", "ab"),
    ("NULL", None),
    ("TRUE", True),
    ("@c * 2", D("2.4690")),
])
def test_results_map_back(text, expected):
    result = Expression(text).evaluate(c=D("1.2345"))
    assert type(result) is type(expected) and result == expected


@pytest.mark.parametrize("value", [D("1e15"), D("-922337203685477.58086"), D("NaN")], ids=repr)
def test_a_decimal_outside_currency_is_refused(value):
    with pytest.raises(ValueError):
        Expression("@v").evaluate(v=value)


def test_a_value_of_no_tarvex_kind_is_refused_naming_the_variable():
    with pytest.raises(TypeError, match=r"list \(variable v\)"):
        Expression("@v").evaluate(v=[1])


def test_keywords_a_mapping_or_a_callable():
    e = Expression("(@a * 2 + @b) > 10")
    assert e.evaluate(a=6, b=1) is True
    assert e.evaluate({"a": 6, "b": 1}) is True
    assert e.evaluate({"a": 1, "b": 1}, a=6) is True      # keywords win over the mapping
    assert e.evaluate(pandas.Series({"a": 6, "b": 1})) is True  # any mapping
    assert e.evaluate(lambda name: {"a": 6, "b": -3}[name]) is False


class _Folded(dict):
    def __getitem__(self, name):
        return super().__getitem__(name.lower())


@pytest.mark.parametrize("mapping, keywords, expected", [
    (collections.defaultdict(lambda: 5), {}, 15),           # asked through its __getitem__
    (collections.Counter(B=2), {}, 2),
    (_Folded(a=1, b=9), {}, 11),
    (collections.defaultdict(lambda: 5, B=1), {"A": 1}, 3),  # keywords first, then the mapping
    ({"A": 7, "B": 1}, {"A": 1}, 3),
])
def test_a_mapping_answers_its_own_way(mapping, keywords, expected):
    assert Expression("@A * 2 + @B").evaluate(mapping, **keywords) == expected


def test_a_callable_is_asked_at_every_occurrence_in_order():
    asked = []
    result = Expression("@b + @a * @b").evaluate(lambda name: asked.append(name) or 2)
    assert (result, asked) == (6, ["b", "a", "b"])


def test_what_a_callable_raises_passes_unchanged():
    def handler(name):
        raise LookupError(name)

    with pytest.raises(LookupError, match="a"):
        Expression("1 + @a").evaluate(handler)


def test_a_handler_may_evaluate_the_same_expression_again():
    e = Expression("@n + 1")
    assert e.evaluate(lambda name: e.evaluate(n=10)) == 12


def test_wrong_calls_are_type_errors():
    e = Expression("@a")
    with pytest.raises(TypeError):
        e.evaluate({"a": 1}, {"a": 2})
    with pytest.raises(TypeError):
        e.evaluate(lambda name: 1, a=1)
    with pytest.raises(TypeError):
        e.evaluate(5)


def test_variables_text_and_tree():
    e = Expression("@b + LEFT(@a, 2) + @b // note")
    assert e.variables == ["b", "a"]
    assert e.text == "@b + LEFT(@a, 2) + @b // note"
    lines = Expression("'a' + @b").tree().split("\n")
    assert lines == ["Operator Value: opPLUS", "  String Value: a", "  Variable Value: b"]


def test_a_deep_tree_grows_with_its_nodes():
    # two blanks a level made 10,000 nested signs 200 MB of blanks
    lines = Expression("-(" * 10000 + "@a" + ")" * 10000).tree().split("\n")
    assert len(lines) == 20001 and max(len(line) for line in lines) < 300
    assert lines[200] == " " * 200 + "Operator Value: opMINUS"
    assert lines[202] == " " * 200 + "(level 101) Operator Value: opMINUS"
    assert lines[-1] == " " * 200 + "(level 10000) Variable Value: a"


def test_saved_tree_loads_and_keeps_the_text():
    e = Expression("ROUND(@amount * 0.9, 2)")
    loaded = Expression.load(e.save())
    assert isinstance(loaded, Expression)
    assert (loaded.text, loaded.variables) == (e.text, ["amount"])
    assert loaded.evaluate(amount=10) == e.evaluate(amount=10) == 9


@pytest.mark.parametrize("text, strict", [
    ("UPPER(@s) + 'é'", True), ("", True), ("// only a comment", True),
    ("1 2", False), (",", False), ("@", False),   # unused text, with a tree and without
])
def test_an_expression_pickles(text, strict):
    e = Expression(text, strict=strict)
    copy = pickle.loads(pickle.dumps(e))
    assert copy.text == e.text
    if text.startswith("UPPER"):
        assert copy.evaluate(s="x") == e.evaluate(s="x") == "Xé"  # upper-casing is ASCII only


def test_a_saved_and_a_pickled_expression_load_in_another_process(tmp_path):
    e = Expression("UPPER(@s) + STR(@n)")
    (tmp_path / "saved.tvx").write_bytes(e.save())
    (tmp_path / "pickled").write_bytes(pickle.dumps(e))
    script = (
        "import pickle, sys, tarvex\n"
        "saved = tarvex.Expression.load(open(sys.argv[1], 'rb').read())\n"
        "pickled = pickle.loads(open(sys.argv[2], 'rb').read())\n"
        "print(saved.evaluate(s='ab', n=3), pickled.evaluate(s='cd', n=4))\n"
    )
    out = subprocess.run([sys.executable, "-c", script, str(tmp_path / "saved.tvx"), str(tmp_path / "pickled")],
                         capture_output=True, text=True, check=True).stdout
    assert out.split() == [e.evaluate(s="ab", n=3), e.evaluate(s="cd", n=4)]


def test_threads_that_share_an_expression_each_get_their_own_values():
    e = Expression("@a + @b * 10")
    failures = []

    def run(n):
        def handler(name):
            time.sleep(0)  # lets the other threads in, with a call half done
            return n
        for _ in range(300):
            if e.evaluate(handler) != n * 11:
                failures.append(n)

    threads = [threading.Thread(target=run, args=(n,)) for n in range(1, 5)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
