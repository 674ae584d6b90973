"""The typed surface: the generated stubs are what mypy --strict checks code
against, and the clients' operations are real methods with signatures."""
import asyncio
import inspect
import os
import subprocess
import sys

import pytest

import quorl
from typed_strategy import buy_on_first_quote, record_and_trade, started_by_hand

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.dirname(os.path.abspath(quorl.__file__))


def mypy(*paths, cwd):
    """mypy --strict on the paths, against the quorl under test; (exit code, output)."""
    env = dict(os.environ, MYPYPATH=os.path.dirname(PACKAGE))
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                             "--no-color-output", *paths], capture_output=True, text=True, timeout=300, cwd=cwd, env=env)
    return result.returncode, result.stdout + result.stderr


def test_the_package_carries_its_stubs_and_marker():
    for name in ("py.typed", "_quorl.pyi", "__init__.pyi"):
        assert os.path.isfile(os.path.join(PACKAGE, name)), name


def test_mypy_strict_passes_on_the_examples_and_a_typed_strategy_and_catches_a_wrong_field(tmp_path):
    (tmp_path / "wrong.py").write_text(
        "import quorl\n"
        "order = quorl.InputOrder(InstrumentID='cu2601')\n"
        "print(order.InstrumentId)\n"                      # the field is InstrumentID
        "def qty(q: quorl.DepthMarketData) -> str:\n"
        "    return q.BidQty\n"                           # an int, not a str
        "quorl.MdClient('tcp://127.0.0.1:1').subscribe_market_data(42)\n"
        "quorl.InputOrder(Instrument='cu2601')\n"         # no such field
        "side: str = quorl.Direction.Bye\n"               # no such code
        "async def f(t: quorl.TraderClient) -> int:\n"
        "    return await t.insert_order(quorl.InputOrder())\n"  # an Event, a code or None
        "def g(b: quorl.BusClient) -> None:\n"
        "    b.get_trading_day()\n")                        # a bus has no library session
    examples = os.environ.get("QUORL_EXAMPLES", os.path.join(HERE, "..", "..", "examples", "python"))
    code, out = mypy(examples, os.path.join(HERE, "typed_strategy.py"), cwd=tmp_path)
    assert code == 0, out
    assert "Success" in out, out
    code, out = mypy("wrong.py", cwd=tmp_path)
    assert code == 1, out
    assert 'wrong.py:3: error: "InputOrder" has no attribute "InstrumentId"' in out, out
    assert 'wrong.py:5: error: Incompatible return value type (got "int", expected "str")' in out, out
    assert 'wrong.py:6: error: Argument 1 to "subscribe_market_data" of "MdClient" has incompatible type "int"' in out, out
    assert 'wrong.py:7: error: Unexpected keyword argument "Instrument" for "InputOrder"' in out, out
    assert 'wrong.py:8: error: "Type[Direction]" has no attribute "Bye"' in out, out
    assert 'wrong.py:10: error: Incompatible return value type (got "Union[Event, int, None]", expected "int")' in out, out
    assert 'wrong.py:12: error: "BusClient" has no attribute "get_trading_day"' in out, out


@pytest.mark.parametrize("client, method, parameters", [
    (quorl.TraderClient, "req_order_insert", ["self", "record", "request_id"]),
    (quorl.TraderClient, "req_qry_investor_position", ["self", "record", "request_id"]),
    (quorl.TraderClient, "get_trading_day", ["self"]),
    (quorl.MdClient, "subscribe_market_data", ["self", "codes"]),
    (quorl.MdClient, "req_user_login", ["self", "record", "request_id"]),
])
def test_operations_are_methods_of_the_clients_with_signatures(client, method, parameters):
    assert method in vars(client) or any(method in vars(base) for base in client.__mro__[1:-1] if base.__name__ != "_Client")
    assert list(inspect.signature(getattr(client, method)).parameters) == parameters
    assert method in inspect.getdoc(getattr(client, method)) or getattr(client, method).__doc__


def test_constructors_have_signatures():
    assert "callbacks" in inspect.signature(quorl.TraderClient).parameters
    assert "private_resume" in inspect.signature(quorl.TraderClient).parameters
    assert "queue_size" in inspect.signature(quorl.MdClient).parameters
    assert "quote_rate" in inspect.signature(quorl.Simulator).parameters


def test_help_lists_the_operations():
    text = __import__("pydoc").render_doc(quorl.TraderClient, renderer=__import__("pydoc").plaintext)
    assert "req_order_insert(self, record: 'Optional[InputOrder]', request_id: 'int' = 0) -> 'int'" in text
    assert "ReqOrderInsert (slot" in text


def test_version_is_the_libraries_version():
    header = open(os.path.join(HERE, "..", "..", "include", "mirelquorl", "QuorlVextVersion.h")).read()
    parts = [line.split()[2] for line in header.splitlines() if line.startswith("#define QUORL_VERSION_M") or
             line.startswith("#define QUORL_VERSION_PATCH")]
    assert len(parts) == 3 and quorl.__version__ == ".".join(parts)


def test_the_typed_strategy_trades(sim):
    assert buy_on_first_quote(sim, "cu2601") == {"cu2601": 1}


def test_the_typed_asyncio_strategy_records_quotes_and_trades(sim):
    book, trade = asyncio.run(record_and_trade(sim, "cu2601", 3))
    seen = book["Price"].tolist()
    assert 60000.0 in seen, seen
    # The quote at subscription (the instrument's own price) may come late,
    # just before the first price set; from that price on, only those set.
    prices = seen[seen.index(60000.0):]
    assert sorted(set(prices), key=prices.index) == [60000.0, 60010.0, 60020.0], seen
    assert book.dtype.names == quorl.quote_dtype().names
    assert trade.InstrumentID == "cu2601" and trade.Qty == 1


def test_the_readme_asyncio_strategy_passes_mypy_strict_and_trades(tmp_path):
    readme = open(os.path.join(HERE, "..", "..", "README.md"), encoding="utf-8").read()
    blocks = [b.split("```", 1)[0] for b in readme.split("```python\n")[1:]]
    strategy = [b for b in blocks if "async def strategy" in b]
    assert len(strategy) == 1
    source = "\n".join(line[2:] if line.startswith("  ") else line for line in strategy[0].splitlines()) + "\n"
    (tmp_path / "strategy.py").write_text(source)
    code, out = mypy("strategy.py", cwd=tmp_path)
    assert code == 0, out
    env = dict(os.environ, PYTHONPATH=os.path.dirname(PACKAGE))
    result = subprocess.run([sys.executable, "strategy.py"], capture_output=True, text=True, timeout=120, cwd=tmp_path,
                            env=env)
    assert result.returncode == 0, result.stderr
    price, qty = result.stdout.split()
    assert float(price) > 0 and qty == "1"


def test_record_constructors_have_signatures_of_their_fields():
    parameters = inspect.signature(quorl.InputOrder).parameters
    assert list(parameters) == quorl.InputOrder.fields
    assert parameters["Qty"].annotation is int and parameters["Qty"].kind is inspect.Parameter.KEYWORD_ONLY
    assert parameters["InstrumentID"].annotation is str and parameters["InstrumentID"].default == ""
    assert inspect.signature(quorl.DepthMarketData).parameters["Price"].annotation is float


def test_the_typed_calls_of_a_client_started_by_hand_run(sim):
    assert started_by_hand(sim.trade_front)
