"""The typed surface: the generated stubs are what mypy --strict checks code
against, and the clients' operations are real methods with signatures."""
import ast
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
        "    b.get_trading_day()\n"                         # a bus has no library session
        "def h(e: quorl.Event) -> None:\n"
        "    e.request_id = 3\n")                           # an event is read-only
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
    assert 'wrong.py:14: error: Property "request_id" defined in "Event" is read-only' in out, out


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


def run_readme_example(tmp_path, marker, indented=False):
    """The README's one Python example holding `marker`: checked with mypy
    --strict, then run; its output."""
    readme = open(os.path.join(HERE, "..", "..", "README.md"), encoding="utf-8").read()
    blocks = [b.split("```", 1)[0] for b in readme.split("```python\n")[1:]]
    found = [b for b in blocks if marker in b]
    assert len(found) == 1
    source = found[0]
    if indented:  # an example inside a list item
        source = "\n".join(line[2:] if line.startswith("  ") else line for line in source.splitlines()) + "\n"
    (tmp_path / "example.py").write_text(source)
    code, out = mypy("example.py", cwd=tmp_path)
    assert code == 0, out
    env = dict(os.environ, PYTHONPATH=os.path.dirname(PACKAGE))
    result = subprocess.run([sys.executable, "example.py"], capture_output=True, text=True, timeout=120, cwd=tmp_path,
                            env=env)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_the_readme_asyncio_strategy_passes_mypy_strict_and_trades(tmp_path):
    price, qty = run_readme_example(tmp_path, "async def strategy", indented=True).split()
    assert float(price) > 0 and qty == "1"


def test_the_readme_first_example_passes_mypy_strict_and_trades(tmp_path):
    out = run_readme_example(tmp_path, "quorl.Simulator(quote_rate=2)")
    assert "cu2601" in out, out  # the trade record


def test_record_constructors_have_signatures_of_their_fields():
    parameters = inspect.signature(quorl.InputOrder).parameters
    assert list(parameters) == quorl.InputOrder.fields
    assert parameters["Qty"].annotation is int and parameters["Qty"].kind is inspect.Parameter.KEYWORD_ONLY
    assert parameters["InstrumentID"].annotation is str and parameters["InstrumentID"].default == ""
    assert inspect.signature(quorl.DepthMarketData).parameters["Price"].annotation is float


def test_the_typed_calls_of_a_client_started_by_hand_run(sim):
    assert started_by_hand(sim.trade_front)


def stub_classes():
    """The classes of the package's stub: {name: (bases, {member: its node})}."""
    tree = ast.parse(open(os.path.join(PACKAGE, "__init__.pyi"), encoding="utf-8").read())
    out = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    members[item.name] = item
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    members[item.target.id] = item
            out[node.name] = ([b.id for b in node.bases if isinstance(b, ast.Name)], members)
    return out


def stub_members(classes, name):
    bases, members = classes[name]
    merged = {}
    for base in bases:
        if base in classes:
            merged.update(stub_members(classes, base))
    merged.update(members)
    return merged


# Set by the constructor on each instance, not by the class.
INSTANCE_ATTRIBUTES = {"user", "broker"}


@pytest.mark.parametrize("name", ["TraderClient", "MdClient", "BusClient", "Simulator"])
def test_every_public_name_of_the_stubs_is_a_member_of_the_class_with_its_parameters(name):
    runtime = getattr(quorl, name)
    members = stub_members(stub_classes(), name)
    assert len(members) > 10
    for member, node in sorted(members.items()):
        if member.startswith("_") and member != "__init__":
            continue
        if member in INSTANCE_ATTRIBUTES:
            continue
        # On the class itself (help() and inspect see it), not reached through __getattr__.
        owner = next((base for base in runtime.__mro__[:-1] if member in vars(base)), None)
        assert owner is not None, "%s.%s" % (name, member)
        value = inspect.getattr_static(runtime, member)
        if member != "__init__":
            assert inspect.getdoc(getattr(runtime, member)), "%s.%s has no docstring" % (name, member)
        if isinstance(node, ast.AnnAssign):
            assert not callable(value) or isinstance(value, property), "%s.%s" % (name, member)
            continue
        decorators = [d.id for d in node.decorator_list if isinstance(d, ast.Name)]
        if "property" in decorators:
            assert isinstance(value, property), "%s.%s" % (name, member)
            continue
        stub_parameters = [a.arg for a in node.args.posonlyargs + node.args.args + node.args.kwonlyargs]
        assert list(inspect.signature(getattr(runtime, member)).parameters) == stub_parameters, "%s.%s" % (name, member)


def test_help_shows_the_clients_and_the_simulators_members():
    import pydoc
    for cls, shown in ((quorl.TraderClient, ["last_failure(self)", "init(self)", "join(self)", "pending", "lag",
                                             "wakeup_fd", "callback_errors"]),
                       (quorl.MdClient, ["last_failure(self)", "conflated", "lag"]),
                       (quorl.Simulator, ["set_price(self, instrument, price, level_qty=0)", "roll_day(self, day='')",
                                          "trade_front", "md_front", "session_count(self)"])):
        text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
        for member in shown:
            assert member in text, (cls.__name__, member)
