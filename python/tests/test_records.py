"""Records: fields by name, texts in GBK, codes, and refusals of texts that do not fit."""
import os
import shutil
import subprocess
import sys

import pytest

import quorl


def record_classes():
    return [getattr(quorl, n) for n in dir(quorl) if isinstance(getattr(quorl, n), type) and hasattr(getattr(quorl, n), "fields")
            and hasattr(getattr(quorl, n), "size")]


def test_every_record_is_there_with_its_fields():
    classes = record_classes()
    assert len(classes) == 127
    for cls in classes:
        r = cls()
        for f in cls.fields:
            value = getattr(r, f)
            assert value in ("", 0, 0.0), (cls.__name__, f, value)
            assert not f.startswith("Reserved")
    assert "OrderSysID" in quorl.Order.fields and quorl.Order.size == 736
    assert quorl.RspInfo.fields == ["RspNo", "RspDesc"]


def test_fields_round_trip_and_texts_are_gbk():
    o = quorl.Order(InstrumentID="cu2601", Price=71010.5, Qty=3, OrderStatus=quorl.OST_AllTraded,
                    OrderStatusDesc="全部成交")
    assert (o.InstrumentID, o.Price, o.Qty, o.OrderStatus, o.OrderStatusDesc) == ("cu2601", 71010.5, 3, "0", "全部成交")
    o.OrderStatusDesc = "已报入".encode("gbk")  # bytes are taken as GBK
    assert o.OrderStatusDesc == "已报入"
    o.InstrumentID = "x" * 30  # the field holds 30 bytes and its NUL
    assert o.InstrumentID == "x" * 30
    assert o == quorl.Order(**{f: getattr(o, f) for f in quorl.Order.fields})
    assert "InstrumentID='xxx" in repr(o)


@pytest.mark.parametrize("field,value,error", [
    ("InstrumentID", "x" * 31, ValueError),      # one byte too many
    ("OrderStatusDesc", "已" * 41, ValueError),  # 82 bytes in GBK, the field holds 80
    ("InstrumentID", "😀", ValueError),          # not representable in GBK
    ("InstrumentID", "cu\x002601", ValueError),  # a NUL would cut it
    ("InstrumentID", 2601, TypeError),
    ("OrderStatus", "01", ValueError),           # codes are one character
    ("OrderStatus", "é", ValueError),
    ("OrderStatus", 1, TypeError),
    ("Qty", "3", TypeError),
    ("Qty", 1.5, TypeError),
    ("Qty", None, TypeError),
    ("Qty", 2 ** 31, ValueError),                # the field is a 32-bit int
    ("Qty", -2 ** 31 - 1, ValueError),
    ("Qty", 2 ** 64, ValueError),
    ("Price", "71000", TypeError),
    ("Price", None, TypeError),
])
def test_bad_values_are_refused_by_name_and_leave_the_field_unchanged(field, value, error):
    o = quorl.Order(InstrumentID="cu2601", OrderStatus="3", Qty=1, Price=2.5)
    before = getattr(o, field)
    with pytest.raises(error, match=r"^Order\.%s: " % field):
        setattr(o, field, value)
    assert getattr(o, field) == before
    with pytest.raises(error, match=r"^Order\.%s: " % field):
        quorl.Order(**{field: value})


def test_a_keyword_that_is_no_field_is_a_type_error():
    with pytest.raises(TypeError, match=r"^InputOrder\(\) got an unexpected keyword argument 'Foo'$"):
        quorl.InputOrder(InstrumentID="cu2601", Foo=1)


def test_numbers_within_their_range_are_taken():
    o = quorl.Order(Qty=2 ** 31 - 1, Price=3)
    assert (o.Qty, o.Price) == (2 ** 31 - 1, 3.0)
    o.Qty, o.Price = -2 ** 31, 1e300
    assert (o.Qty, o.Price) == (-2 ** 31, 1e300)


def test_a_record_compares_with_anything():
    o = quorl.Order(Qty=1)
    assert o == quorl.Order(Qty=1) and o != quorl.Order(Qty=2)
    assert not o == None  # noqa: E711 - the comparison under test
    assert o != None  # noqa: E711
    assert o != quorl.Trade() and o != 1 and o not in [None, "x"]


def test_under_another_python_the_module_says_which_it_was_built_for(tmp_path):
    package = os.path.dirname(quorl.__file__)
    (tmp_path / "quorl").mkdir()
    shutil.copy(os.path.join(package, "__init__.py"), tmp_path / "quorl")
    extension = [n for n in os.listdir(package) if n.startswith("_quorl.") and n.endswith(".so")]
    assert len(extension) == 1
    # The extension as another interpreter's build would name it.
    os.symlink(os.path.join(package, extension[0]), tmp_path / "quorl" / "_quorl.cpython-399-x86_64-linux-gnu.so")
    result = subprocess.run([sys.executable, "-c", "import quorl"], capture_output=True, text=True, timeout=60, cwd=tmp_path,
                            env=dict(os.environ, PYTHONPATH=str(tmp_path)))
    assert result.returncode != 0
    assert "circular import" not in result.stderr
    assert "built for Python 3.99" in result.stderr, result.stderr
    assert "this is Python %d.%d" % sys.version_info[:2] in result.stderr, result.stderr


def test_a_password_is_never_shown():
    login = quorl.ReqUserLogin(UserID="000101", InvestorPassword="s3cret")
    assert login.InvestorPassword == "s3cret"
    assert "s3cret" not in repr(login) and "InvestorPassword='***'" in repr(login)


def test_named_constants():
    assert (quorl.D_Buy, quorl.D_Sell, quorl.OF_Open, quorl.OF_Close, quorl.OPT_LimitPrice) == ("0", "1", "0", "1", "2")
    assert quorl.OST_Canceled == "5"


# ------------------------------------------------------------ records as data

def sample_value(cls, field, kind, size, i):
    """A value for field number i of a record, other than its default."""
    if kind == "S" and size == 1:
        return "ABCDEFGHJKLMNPQRSTUVWXYZ"[i % 24]
    if kind == "S":
        return ("v%d" % i)[:size - 1]
    if kind == "i":
        return -(i + 1) * 7
    return i + 0.25


def filled(cls):
    """A record of cls with every field set to a distinct non-default value."""
    return cls(**{name: sample_value(cls, name, kind, size, i) for i, (name, kind, _, size) in enumerate(cls._layout)})


@pytest.mark.parametrize("cls", record_classes(), ids=lambda c: c.__name__)
def test_every_record_is_data(cls):
    import copy
    import pickle

    r = filled(cls)
    d = r.to_dict()
    assert list(d) == list(cls.fields) == list(cls.__match_args__)
    assert d == {name: sample_value(cls, name, kind, size, i) for i, (name, kind, _, size) in enumerate(cls._layout)}
    assert cls(**d) == r and cls(**d) is not r
    twins = [copy.copy(r), copy.deepcopy(r), pickle.loads(pickle.dumps(r))]
    twins += [pickle.loads(pickle.dumps(r, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    for twin in twins:
        assert type(twin) is cls and twin == r and twin is not r
    assert cls().to_dict() == {f: getattr(cls(), f) for f in cls.fields}
    # == by value with its own class only; anything else is left to Python.
    assert r.__eq__(object()) is NotImplemented and r.__eq__("x") is NotImplemented
    assert r != cls() and cls() == cls()
    # repr: the fields that are set, none at their default.
    assert repr(cls()) == cls.__name__ + "()"
    text = repr(r)
    for name in cls.fields:
        assert (name + "=") in text, (name, text)
    one = cls(**{cls.fields[-1]: d[cls.fields[-1]]})
    assert repr(one).startswith(cls.__name__ + "(" + cls.fields[-1] + "=") and ", " not in repr(one)


def test_a_record_matches_by_position_and_by_field():
    o = quorl.RspInfo(RspNo=3, RspDesc="refused")
    match o:
        case quorl.RspInfo(no, desc):
            assert (no, desc) == (3, "refused")
        case _:
            pytest.fail("no match")


def test_a_record_state_of_another_size_is_refused():
    o = quorl.InputOrder(Qty=2)
    for state in (b"\0" * 3, b"x" * (quorl.InputOrder.size + 1)):
        with pytest.raises(ValueError, match="bytes"):
            o.__setstate__(state)
    assert o.Qty == 2
    o.__setstate__(quorl.InputOrder(Qty=7).__getstate__())  # a record's own state is taken
    assert o.Qty == 7


def test_a_copy_keeps_bytes_that_are_not_gbk():
    import copy
    import pickle

    r = quorl.RspInfo()
    r.__setstate__(b"\1\0\0\0" + b"\x81\x20" + b"\0" * (quorl.RspInfo.size - 6))  # a broken GBK pair
    assert "\ufffd" in r.RspDesc
    assert copy.deepcopy(r) == r and pickle.loads(pickle.dumps(r)) == r


FAMILIES = {  # a few members of each family, as the constants header names them
    "Direction": {"Buy": "0", "Sell": "1"},
    "OCFlag": {"Open": "0", "Close": "1", "CloseToday": "3"},
    "PriceType": {"AnyPrice": "1", "LimitPrice": "2"},
    "OrderStatus": {"AllTraded": "0", "Canceled": "5", "Accepted": "a"},
    "OrderSubmitStatus": {"Accepted": "3"},
    "TimeCondition": {"IOC": "1", "GFD": "3"},
    "VolumeCondition": {"AV": "1"},
    "ProductClass": {"Futures": "1", "SpotOption": "6"},
    "InstrumentType": {"Futures": "1", "Spot": "4"},
    "OptionsType": {"CallOptions": "1", "PutOptions": "2"},
    "PosiDirection": {"Long": "2", "Short": "3"},
    "PositionDate": {"Today": "1", "History": "2"},
    "MarketStatusCode": {"BeforeTrading": "0", "Closed": "6"},  # MarketStatus is a record
}


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_each_family_of_codes_is_a_str_enum(family):
    import enum

    cls = getattr(quorl, family)
    assert issubclass(cls, enum.Enum) and issubclass(cls, str) and family in quorl.__all__
    for member, code in FAMILIES[family].items():
        m = cls[member]
        assert m == code and code == m and m.value == code and cls(code) is m and hash(m) == hash(code)
        assert str(m) == code and "%s" % m == code and f"{m}" == code
    # Every constant of the family is a member, and nothing else.
    prefix = next(p for n, p, _ in quorl.CODE_FAMILIES if n == family)
    assert {m.name for m in cls} == {n[len(prefix):] for n in dir(quorl) if n.startswith(prefix)}
    assert all(getattr(quorl, prefix + m.name) == m.value for m in cls)


def test_families_sharing_a_character_stay_apart():
    assert quorl.Direction.Buy == "0" == quorl.OCFlag.Open
    assert quorl.Direction.Buy != quorl.OCFlag.Open and not quorl.Direction.Buy == quorl.OCFlag.Open
    assert quorl.OrderStatus("0") is quorl.OrderStatus.AllTraded and quorl.Direction("0") is quorl.Direction.Buy
    assert quorl.OrderStatus.Canceled == "5" and quorl.OrderStatus.Canceled == quorl.OST_Canceled
    assert len({quorl.Direction.Buy, quorl.OCFlag.Open}) == 2


def test_code_fields_take_a_member_and_give_a_plain_str():
    o = quorl.InputOrder(Direction=quorl.Direction.Sell, OCFlag=quorl.OCFlag.CloseToday)
    assert o.Direction == "1" and type(o.Direction) is str and o.OCFlag == "3"
    o.Direction = "0"
    assert quorl.Direction(o.Direction) is quorl.Direction.Buy
    assert quorl.InputOrder(**o.to_dict()) == o


def test_a_field_cannot_be_deleted_and_a_bare_instance_is_refused():
    r = quorl.DepthMarketData(Price=1.5)
    with pytest.raises(AttributeError):
        del r.Price
    assert r.Price == 1.5
    bare = quorl.DepthMarketData.__new__(quorl.DepthMarketData)  # its constructor never ran
    with pytest.raises(TypeError):
        bare.Price
