"""Records: fields by name, texts in GBK, codes, and refusals of texts that do not fit."""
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
    ("Qty", "3", TypeError),
])
def test_bad_values_are_refused_and_leave_the_field_unchanged(field, value, error):
    o = quorl.Order(InstrumentID="cu2601", OrderStatus="3", Qty=1)
    before = getattr(o, field)
    with pytest.raises(error):
        setattr(o, field, value)
    assert getattr(o, field) == before


def test_a_password_is_never_shown():
    login = quorl.ReqUserLogin(UserID="000101", InvestorPassword="s3cret")
    assert login.InvestorPassword == "s3cret"
    assert "s3cret" not in repr(login) and "InvestorPassword='***'" in repr(login)


def test_named_constants():
    assert (quorl.D_Buy, quorl.D_Sell, quorl.OF_Open, quorl.OF_Close, quorl.OPT_LimitPrice) == ("0", "1", "0", "1", "2")
    assert quorl.OST_Canceled == "5"
