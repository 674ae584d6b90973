"""Runs quorl-sim with its web panel on 127.0.0.1 for the panel's tests."""
import json
import os
import re
import socket
import subprocess
import time
import urllib.error
import urllib.request

import pytest

import quorl

PROGRAM = os.environ.get("QUORL_SIM_PROGRAM", "quorl-sim")


class PanelSim:
    """A quorl-sim process with --http on a free port; its fronts and panel URL."""

    def __init__(self, tmp_path, *args, token=None):
        self.log_path = tmp_path / "quorl-sim.log"
        self.token = token
        command = [PROGRAM, "--trade-port", "0", "--md-port", "0", "--http", "0", "--quote-rate", "0",
                   "--trading-day", "2025-12-15", *args]
        if token is not None:
            token_file = tmp_path / "token"
            token_file.write_text(token + "\n")
            command += ["--http-token-file", str(token_file)]
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self._log, text=True)
        lines = {}
        while len(lines) < 3:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("quorl-sim ended: " + self.log_path.read_text())
            m = re.match(r"\s+(trading front|market-data front|web panel):\s+(\S+)", line)
            if m:
                lines[m.group(1)] = m.group(2)
        self.trade_front = lines["trading front"]
        self.md_front = lines["market-data front"]
        self.url = lines["web panel"].rstrip("/")

    def request(self, method, path, body=None, token=None, content_type="application/json", raw=None, host=None):
        """(status, decoded JSON or text) of one request."""
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        req = urllib.request.Request(self.url + path, data=data, method=method)
        if host is not None:
            req.add_header("Host", host)
        if data is not None and content_type:
            req.add_header("Content-Type", content_type)
        if token is not None:
            req.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                status, text, kind = r.status, r.read().decode(), r.headers.get("Content-Type", "")
        except urllib.error.HTTPError as e:
            status, text, kind = e.code, e.read().decode(), e.headers.get("Content-Type", "")
        return status, (json.loads(text) if kind.startswith("application/json") else text)

    def get(self, path):
        status, answer = self.request("GET", path)
        assert status == 200, answer
        return answer

    def steer(self, path, body):
        status, answer = self.request("POST", path, body, token=self.token)
        assert status == 200, answer
        return answer

    def log(self):
        return self.log_path.read_text(errors="replace")

    def alive(self):
        return self.process.poll() is None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self._log.close()
        # Ended by SIGTERM, quorl-sim exits 0; anything else (a sanitizer's report) fails the test.
        assert self.process.returncode == 0, self.log()


@pytest.fixture
def panel(tmp_path):
    sim = PanelSim(tmp_path)
    yield sim
    sim.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def until(predicate, timeout=10, period=0.05):
    """The first true value of predicate() within timeout seconds, else the last one."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(period)


def logged_in(client, timeout=10):
    assert client.wait("on_link_up", timeout) is not None
    assert client.login() == 0
    reply = client.wait("on_reply_user_login", timeout)
    assert reply is not None and reply.info is not None and reply.info.RspNo == 0, reply
    return client


def trader(sim, user="000101", password="111111"):
    return logged_in(quorl.TraderClient(sim.trade_front, user=user, password=password))


def md_client(sim, user="000102", password="222222"):
    return logged_in(quorl.MdClient(sim.md_front, user=user, password=password))


def place(t, instrument, direction, price, qty, ref, exchange="SHFE"):
    record = quorl.InputOrder(InstrumentID=instrument, ExchangeID=exchange, OrderRef=ref, Direction=direction,
                              OCFlag=quorl.OF_Open, PriceType=quorl.OPT_LimitPrice, Price=float(price), Qty=qty)
    assert t.req_order_insert(record, t.request_id()) == 0
