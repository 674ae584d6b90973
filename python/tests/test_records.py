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
