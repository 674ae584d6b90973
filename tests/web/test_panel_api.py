"""The web panel's JSON API against a real quorl-sim, driven by real clients."""
import os
import re
import socket
import time

import pytest

import quorl
from conftest import PanelSim, md_client, place, trader, until


def order_rows(panel, query=""):
    return panel.get("/api/orders" + query)


def test_a_clients_session_order_book_trade_position_and_flows_show(tmp_path):
    sim = PanelSim(tmp_path, "--state", str(tmp_path / "state.db"))
    try:
        with trader(sim) as t:
            sessions = until(lambda: [s for s in sim.get("/api/sessions") if s["investor"] == "000101"])
            assert sessions and sessions[0]["front"] == "trading" and sessions[0]["loggedInSince"]
            # A buy below the market rests: it shows among the orders and in the book at its price.
            place(t, "cu2601", quorl.D_Buy, 70000, 3, "r1")
            assert t.wait("on_push_order", 10, lambda e: e.record.OrderRef == "r1") is not None
            rows = order_rows(sim, "?investor=000101&instrument=cu2601")
            assert [(o["OrderRef"], o["OrderStatus"], o["Qty"], o["Price"]) for o in rows] == [("r1", "I", 3, 70000.0)]
            book = sim.get("/api/instruments/cu2601")
            assert {"price": 70000.0, "qty": 0, "orders": 3} in book["bids"]
            assert len([b for b in book["bids"] if b["qty"] > 0]) == 10 and len(book["asks"]) == 10
            # Filters: another investor, another instrument, another status.
            for query in ("?investor=000102", "?instrument=al2601", "?status=F"):
                assert order_rows(sim, query) == [], query
            # A status no order can have is bad input, not an empty answer.
            for query in ("/api/orders?status=XY", "/api/orders?status=X", "/api/events?status=Z", "/api/state?status=Q"):
                status, answer = sim.request("GET", query)
                assert status == 400 and "status" in answer["error"], (query, status, answer)
            # A buy at the ask fills: a trade, a position, private flow numbers and a commit.
            ask = book["asks"][0]["price"]
            place(t, "cu2601", quorl.D_Buy, ask, 1, "r2")
            assert t.wait("on_push_trade", 10) is not None
            assert [o["OrderStatus"] for o in order_rows(sim, "?status=F")] == ["F"]
            trades = sim.get("/api/trades?investor=000101")
            assert [(x["InstrumentID"], x["Qty"], x["Price"]) for x in trades] == [("cu2601", 1, ask)]
            account = sim.get("/api/accounts?investor=000101")
            assert [(p["instrument"], p["direction"], p["qty"]) for p in account[0]["positions"]] == [("cu2601", "long", 1)]
            assert account[0]["margin"] > 0 and account[0]["frozen"] > 0
            flows = sim.get("/api/flows")
            assert flows["private"]["000101"] >= 3 and flows["public"] >= 4 and flows["private"]["000102"] == 0
            commit = until(lambda: sim.get("/api/commit")["last"] > 0 and sim.get("/api/commit"))
            assert commit["stateFile"] == str(tmp_path / "state.db") and commit["at"]
            # One view holds it all, for the page.
            state = sim.get("/api/state?instrument=cu2601&investor=000101")
            assert state["book"]["instrument"] == "cu2601" and state["orders"] and state["trades"]
            assert state["simulator"]["tradingDay"] == "2025-12-15"
    finally:
        sim.close()


def test_setting_a_price_moves_the_quote_a_market_data_client_receives(panel):
    with md_client(panel) as md:
        assert md.subscribe_market_data(["cu2601"]) == 0
        assert md.wait("on_reply_subscribe_market_data").info.RspNo == 0
        assert panel.steer("/api/price", {"instrument": "cu2601", "price": 71650, "levelQty": 4})["last"] == 71650
        quote = md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 71650)
        assert quote is not None and (quote.record.BidPrice, quote.record.BidQty) == (71650, 4)
    assert until(lambda: "web panel, 127.0.0.1:" in panel.log() and "price of cu2601 set to 71650" in panel.log())
    # Off its tick, the price set is on one, and the log says which (it gave the price asked for).
    assert panel.steer("/api/price", {"instrument": "cu2601", "price": 71654})["last"] == 71650
    assert until(lambda: "price of cu2601 set to 71650 (asked: 71654)" in panel.log())


def test_a_random_walk_started_from_the_panel_moves_the_market(panel):
    with md_client(panel) as md:
        md.subscribe_market_data(["al2601"])
        assert md.wait("on_push_depth_market_data", 10) is not None  # the quote at subscription
        assert panel.get("/api/simulator")["quoteRate"] == 0  # then the market stands still
        panel.steer("/api/walk", {"rate": 20})
        for _ in range(5):
            assert md.wait("on_push_depth_market_data", 10) is not None
        assert panel.get("/api/simulator")["quoteRate"] == 20


def test_a_closed_market_refuses_the_next_order_with_the_closed_market_code(panel):
    with trader(panel) as t:
        assert panel.steer("/api/market", {"exchange": "SHFE", "open": False}) == {"exchange": "SHFE", "open": False}
        assert not [x for x in panel.get("/api/exchanges") if x["id"] == "SHFE"][0]["open"]
        place(t, "cu2601", quorl.D_Buy, 70000, 1, "c1")
        refused = t.wait("on_reply_order_insert", 10)
        assert refused is not None and refused.info.RspNo == 10
        panel.steer("/api/market", {"exchange": "SHFE", "open": True})
        place(t, "cu2601", quorl.D_Buy, 70000, 1, "c2")
        assert t.wait("on_push_order", 10, lambda e: e.record.OrderRef == "c2") is not None
    metrics = panel.get("/metrics")
    assert 'quorl_sim_orders_total{result="refused",code="10"} 1' in metrics
    assert 'quorl_sim_orders_total{result="accepted",code="0"} 1' in metrics


def test_a_session_dropped_from_the_panel_reconnects(panel):
    with trader(panel) as t:
        first = until(lambda: [s["session"] for s in panel.get("/api/sessions") if s["investor"] == "000101"])
        assert panel.steer("/api/drop", {"session": first[0]}) == {"dropped": first}
        assert t.wait("on_link_down", 10) is not None
        assert t.wait("on_link_up", 10) is not None
        assert t.login() == 0 and t.wait("on_reply_user_login", 10).info.RspNo == 0
        again = until(lambda: [s["session"] for s in panel.get("/api/sessions") if s["investor"] == "000101"])
        assert again and again != first
        status, answer = panel.request("POST", "/api/drop", {"session": 99999})
        assert status == 404 and answer["error"] == "no such session"
        with md_client(panel):
            dropped = set(panel.steer("/api/drop", {})["dropped"])
            assert len(dropped) == 2
            # Both clients come back at once, as new sessions: the dropped ones are gone.
            assert until(lambda: not dropped & {s["session"] for s in panel.get("/api/sessions")})


def test_faults_roll_and_market_status_reach_the_simulator(panel):
    faults = {"dropAfter": 2, "silent": False, "oversizeAfter": 0, "splitFrames": True, "delayMs": 5}
    assert panel.steer("/api/fault", faults) == faults
    assert panel.get("/api/simulator")["faults"] == faults
    panel.steer("/api/fault", {})
    with trader(panel) as t:
        before = panel.get("/api/flows")["public"]
        answer = panel.steer("/api/market-status", {"exchange": "DCE", "status": "3"})
        assert answer["sequence"] == before + 1
        status = t.wait("on_push_market_status", 10, lambda e: e.record.ExchangeID == "DCE" and e.record.MarketStatus != "2")  # closed, in the library's code
        assert status is not None
        assert panel.steer("/api/roll", {})["tradingDay"] == "2025-12-16"
        assert t.wait("on_link_down", 10) is not None  # every client logs in to the new day
    status, answer = panel.request("POST", "/api/roll", {"day": "2025-12-01"})
    assert status == 400 and "not after" in answer["error"]
    assert panel.get("/api/simulator")["tradingDay"] == "2025-12-16"


@pytest.mark.parametrize("method,path,body,content_type,expected", [
    ("POST", "/api/price", b"{not json", "application/json", 400),
    ("POST", "/api/price", b"[1, 2]", "application/json", 400),
    ("POST", "/api/price", b"[" * 30000 + b"]" * 30000, "application/json", 400),
    ("POST", "/api/price", b'{"instrument": "' + b"x" * 65 + b'", "price": 1}', "application/json", 400),
    ("POST", "/api/price", b'{"instrument": "cu2601"}', "application/json", 400),
    ("POST", "/api/price", b'{"instrument": "cu2601", "price": "70000"}', "application/json", 400),
    ("POST", "/api/price", b'{"instrument": "cu2601", "price": -5}', "application/json", 400),
    ("POST", "/api/price", b'{"instrument": "cu2601", "price": 1e400}', "application/json", 400),
    ("POST", "/api/price", b'{"instrument": "cu2601", "price": 70000, "levelQty": -1}', "application/json", 400),
    ("POST", "/api/price", b'{"instrument": "nope", "price": 70000}', "application/json", 404),
    ("POST", "/api/price", b'{"instrument": "cu2601", "price": 70000}', "text/plain", 415),
    ("POST", "/api/walk", b'{"rate": -1}', "application/json", 400),
    ("POST", "/api/market", b'{"exchange": "SHFE", "open": "no"}', "application/json", 400),
    ("POST", "/api/market", b'{"exchange": "NYSE", "open": false}', "application/json", 404),
    ("POST", "/api/market-status", b'{"exchange": "SHFE", "status": "22"}', "application/json", 400),
    ("POST", "/api/fault", b'{"crash": true}', "application/json", 400),
    ("POST", "/api/fault", b'{"delayMs": 99999999}', "application/json", 400),
    ("POST", "/api/drop", b'{"session": "all"}', "application/json", 400),
    ("POST", "/api/roll", b'{"day": "tomorrow"}', "application/json", 400),
    ("POST", "/api/nothing", b"{}", "application/json", 404),
    ("POST", "/api/price", b'{"instrument": "cu2601", "price": 1e300}', "application/json", 400),
    ("POST", "/api/price", b"{" + b" " * 70000 + b"}", "application/json", 413),
    ("GET", "/api/orders?limit=0", None, None, 400),
    ("GET", "/api/orders?limit=99999999999999999999", None, None, 400),
    ("GET", "/api/instruments/nope", None, None, 404),
    ("GET", "/nothing", None, None, 404),
    ("DELETE", "/api/orders", None, None, 405),
])
def test_bad_requests_are_answered_and_change_nothing(panel, method, path, body, content_type, expected):
    before = panel.get("/api/instruments")
    status, answer = panel.request(method, path, raw=body, content_type=content_type)
    assert status == expected and answer["error"]
    assert panel.get("/api/instruments") == before and panel.alive()


@pytest.mark.parametrize("host, allowed", [
    ("127.0.0.1:{port}", True), ("localhost:{port}", True), ("LocalHost", True), ("[::1]:{port}", True),
    ("evil.example:{port}", False), ("evil.example", False), ("127.0.0.1.evil.example:{port}", False),
    ("localhost:{port}@evil", False), ("[::1", False),
])
def test_a_page_of_another_site_pointed_at_loopback_can_neither_read_nor_steer(panel, host, allowed):
    host = host.format(port=panel.url.rsplit(":", 1)[1])
    before = panel.get("/api/instruments")
    status, _ = panel.request("GET", "/api/sessions", host=host)
    assert status == (200 if allowed else 403)
    status, _ = panel.request("POST", "/api/price", {"instrument": "cu2601", "price": 70500}, host=host)
    if allowed:
        assert status == 200
    else:
        assert status == 403
        assert panel.get("/api/instruments") == before
    assert panel.alive()


def test_bytes_that_are_no_http_and_oversized_headers_are_refused(panel):
    host, port = panel.url[len("http://"):].split(":")
    for sent in (b"\x00\xff garbage \r\n\r\n", b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 20000 + b"\r\n\r\n"):
        with socket.create_connection((host, int(port)), timeout=10) as s:
            s.sendall(sent)
            answer = s.recv(200)
            assert answer.startswith(b"HTTP/1.1 4"), answer
    assert panel.alive() and panel.get("/api/sessions") == []


def test_with_a_token_every_steering_request_carries_it_and_reads_stay_open(tmp_path):
    sim = PanelSim(tmp_path, token="s3cret-token")
    try:
        body = {"instrument": "cu2601", "price": 70500}
        for token in (None, "wrong", "s3cret-token-and-more", "s3cret-toke", ""):
            status, answer = sim.request("POST", "/api/price", body, token=token)
            assert status == 401 and answer == {"error": "token required"}, token
        assert sim.get("/api/instruments/cu2601")["last"] == 71230
        status, answer = sim.request("POST", "/api/price", body, token="s3cret-token")
        assert status == 200 and answer["last"] == 70500
        assert sim.get("/api/simulator")["tokenRequired"] is True
        assert "quorl_sim_sessions" in sim.get("/metrics")
    finally:
        sim.close()
    log = sim.log()
    assert "price of cu2601 set to 70500" in log and "127.0.0.1:" in log
    assert "s3cret" not in log


def test_a_token_file_written_with_windows_line_ends_holds_the_token(tmp_path):
    token_file = tmp_path / "token.txt"
    token_file.write_bytes(b"s3cret\r\n")
    sim = PanelSim(tmp_path, "--http-token-file", str(token_file))
    try:
        status, _ = sim.request("POST", "/api/price", {"instrument": "cu2601", "price": 70500}, token="s3cret")
        assert status == 200
    finally:
        sim.close()


def test_the_page_is_never_shown_inside_another_sites_frame(panel):
    import urllib.request
    for path in ("/", "/api/sessions"):
        with urllib.request.urlopen(panel.url + path, timeout=10) as r:
            assert r.headers["X-Frame-Options"] == "DENY"
            assert "frame-ancestors 'none'" in r.headers["Content-Security-Policy"]


def test_live_views_that_never_read_are_bounded_and_stall_nothing(panel):
    host, port = panel.url[len("http://"):].split(":")
    views = []
    try:
        for _ in range(16):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect((host, int(port)))
            s.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            views.append(s)  # never read
        status, answer = panel.request("GET", "/api/events")
        assert status == 503 and answer["error"] == "too many live views"
        # Meanwhile the simulator trades and the panel answers and steers.
        with trader(panel) as t:
            for k in range(20):
                panel.steer("/api/price", {"instrument": "cu2601", "price": 71000 + 10 * k})
            place(t, "cu2601", quorl.D_Buy, 60000, 1, "v1")
            assert t.wait("on_push_order", 10, lambda e: e.record.OrderRef == "v1") is not None
        assert panel.get("/api/instruments/cu2601")["last"] == 71190
    finally:
        for s in views:
            s.close()
    # The places of the closed views are given back.
    assert until(lambda: panel.request("GET", "/api/sessions")[0] == 200 and _stream_opens(panel))


def test_clients_that_send_half_a_request_keep_nobody_out(panel):
    # At the bound of 64 connections, the one waiting longest for its request
    # gives its place: 64 half-sent requests reset every other client for 30 s.
    host, port = panel.url[len("http://"):].split(":")
    stalled = []
    try:
        for _ in range(80):
            s = socket.create_connection((host, int(port)), timeout=10)
            s.sendall(b"GET /api/flows HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # and never the rest
            stalled.append(s)
        for _ in range(3):
            assert panel.get("/api/sessions") is not None
        assert panel.steer("/api/price", {"instrument": "cu2601", "price": 71500})["last"] == 71500
    finally:
        for s in stalled:
            s.close()


def _stream_opens(panel):
    host, port = panel.url[len("http://"):].split(":")
    with socket.create_connection((host, int(port)), timeout=10) as s:
        s.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        return s.recv(64).startswith(b"HTTP/1.1 200")


def test_token_options_need_http():
    # A token without a panel is a mistake the user hears of.
    import subprocess
    from conftest import PROGRAM
    result = subprocess.run([PROGRAM, "--http-token", "x"], capture_output=True, text=True, timeout=10)
    assert result.returncode == 1 and "need --http" in result.stderr


def _listening_ports(pid):
    """The TCP ports a process listens on, from its sockets and the kernel's tables."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # 0A: LISTEN
                    ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


def test_without_http_nothing_listens_beyond_the_fronts(tmp_path):
    import subprocess
    from conftest import PROGRAM
    p = subprocess.Popen([PROGRAM, "--trade-port", "0", "--md-port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        lines = [p.stdout.readline() for _ in range(3)]
        assert lines[0] == "quorl-sim serving\n" and "web panel" not in "".join(lines)
        fronts = {int(m) for m in re.findall(r"front:\s+tcp://[\d.]+:(\d+)", "".join(lines))}
        assert len(fronts) == 2, lines
        assert _listening_ports(p.pid) == fronts
    finally:
        p.terminate()
        p.wait(10)
        p.stdout.close()


def test_connections_beyond_the_bound_take_the_place_of_the_longest_idle_and_the_panel_keeps_serving(panel):
    host, port = panel.url[len("http://"):].split(":")
    idle = [socket.create_connection((host, int(port)), timeout=10) for _ in range(64)]
    try:
        # The 65th is served, and the first idle one is closed for it: never
        # more than 64 wait at once.
        assert until(lambda: _answers(panel))
        assert _closed_by_the_panel(idle[0])
        assert sum(_closed_by_the_panel(s, wait=0.05) for s in idle[1:]) <= 1
    finally:
        for s in idle:
            s.close()
    assert until(lambda: _answers(panel))


def _closed_by_the_panel(s, wait=5.0):
    s.settimeout(wait)
    try:
        return s.recv(100) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def _answers(panel):
    try:
        return panel.get("/api/sessions") == []
    except OSError:
        return False


def test_the_chart_follows_the_price(panel):
    panel.steer("/api/price", {"instrument": "al2601", "price": 20555})
    chart = until(lambda: [p for p in panel.get("/api/instruments/al2601")["chart"] if p[1] == 20555])
    assert chart and all(t > 1.7e12 for t, _ in chart)  # unix milliseconds
    points = panel.get("/api/instruments/al2601")["chart"]
    assert [t for t, _ in points] == sorted(t for t, _ in points) and points[-1][1] == 20555


def _address_off_loopback():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("10.255.255.255", 9))  # no packet leaves: only the route is looked up
            address = s.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") else address


def test_off_loopback_reads_need_the_token_too_and_the_page_does_not(tmp_path):
    address = _address_off_loopback()
    if address is None:
        pytest.skip("this machine has no address off loopback")
    sim = PanelSim(tmp_path, "--http-host", "0.0.0.0", token="far-token")
    try:
        sim.url = sim.url.replace("0.0.0.0", address)
        assert sim.request("GET", "/api/sessions")[0] == 401
        assert sim.request("GET", "/metrics", token="wrong")[0] == 401
        assert sim.request("GET", "/api/sessions", token="far-token") == (200, [])
        status, page = sim.request("GET", "/")
        assert status == 200 and "<title>quorl-sim</title>" in page
        assert sim.request("GET", "/panel.js")[0] == 200
    finally:
        sim.close()
    assert "far-token" not in sim.log()


def test_orders_and_trades_come_latest_first_within_the_limit(panel):
    with trader(panel) as t, trader(panel, "000102", "222222") as u:
        for k, (client, price) in enumerate([(t, 70000), (u, 70010), (t, 70020), (u, 70030)]):
            place(client, "cu2601", quorl.D_Buy, price, 1, f"L{k}")
            assert client.wait("on_push_order", 10, lambda e: e.record.OrderRef == f"L{k}") is not None
        refs = lambda query: [o["OrderRef"] for o in panel.get("/api/orders" + query)]
        assert refs("") == ["L3", "L2", "L1", "L0"]
        assert refs("?limit=2") == ["L3", "L2"]
        assert refs("?investor=000101") == ["L2", "L0"]
        assert refs("?investor=000102&limit=1") == ["L3"]
        assert refs("?investor=nobody") == []
        # Both sell at the bid levels: their trades, the latest first, merged over the accounts.
        for k, client in enumerate([t, u, t]):
            place(client, "al2601", quorl.D_Sell, 20000, 1, f"S{k}")
            assert client.wait("on_push_trade", 10, lambda e: e.record.OrderRef == f"S{k}") is not None
        trades = panel.get("/api/trades")
        assert [x["OrderRef"] for x in trades] == ["S2", "S1", "S0"]
        assert [x["OrderRef"] for x in panel.get("/api/trades?limit=2")] == ["S2", "S1"]
        assert [x["InvestorID"] for x in panel.get("/api/trades?investor=000102")] == ["000102"]
