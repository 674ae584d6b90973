"""/metrics of the web panel: the counters, promtool's check, and a real Prometheus scraping quorl-sim."""
import json
import math
import re
import shutil
import subprocess
import time
import urllib.parse
import urllib.request

import pytest

import quorl
from conftest import PanelSim, free_port, logged_in, md_client, place, trader, until

PROMTOOL = shutil.which("promtool") or "/usr/bin/promtool"
PROMETHEUS = shutil.which("prometheus") or "/usr/bin/prometheus"


def samples(text):
    """{'name{labels}': value} of the metrics text."""
    out = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            name, value = line.rsplit(" ", 1)
            out[name] = float(value)
    return out


@pytest.fixture
def busy(tmp_path):
    """A simulator with a state file that has seen a refused login, two
    logins, an accepted, a refused and a filled order, and quotes."""
    sim = PanelSim(tmp_path, "--state", str(tmp_path / "state.db"))
    refused = quorl.TraderClient(sim.trade_front, user="000101", password="wrong")
    assert refused.wait("on_link_up", 10) is not None and refused.login() == 0
    assert refused.wait("on_reply_user_login", 10).info.RspNo == 1
    refused.close()
    with trader(sim) as t, md_client(sim) as md:
        md.subscribe_market_data(["cu2601"])
        assert md.wait("on_push_depth_market_data", 10) is not None
        place(t, "cu2601", quorl.D_Buy, 71240, 1, "m1")  # at the ask: fills
        assert t.wait("on_push_trade", 10) is not None
        place(t, "cu2601", quorl.D_Buy, 71235, 1, "m2")  # off the tick
        assert t.wait("on_reply_order_insert", 10, lambda e: e.info.RspNo != 0).info.RspNo == 5
        sim.steer("/api/price", {"instrument": "cu2601", "price": 71300})
        assert md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 71300) is not None
        assert until(lambda: sim.get("/api/commit")["last"] > 0)
        yield sim, t
    sim.close()


def test_the_counters_tell_what_happened(busy):
    sim, _ = busy
    m = samples(sim.get("/metrics"))
    assert m['quorl_sim_logins_total{result="ok"}'] == 2
    assert m['quorl_sim_logins_total{result="refused"}'] == 1
    assert m['quorl_sim_orders_total{result="accepted",code="0"}'] == 1
    assert m['quorl_sim_orders_total{result="refused",code="5"}'] == 1
    assert m["quorl_sim_trades_total"] == 1
    assert m["quorl_sim_quotes_pushed_total"] >= 3  # at subscription, the fill, the price set
    assert m['quorl_sim_sessions{front="trading"}'] == 1 and m['quorl_sim_sessions{front="market-data"}'] == 1
    assert m["quorl_sim_sessions_logged_in"] == 2
    assert m["quorl_sim_sent_bytes_total"] > 1000
    assert m["quorl_sim_sessions_closed_unsent_total"] == 0
    assert m["quorl_sim_commit_seconds_count"] >= 1 and m['quorl_sim_commit_seconds_bucket{le="+Inf"}'] == m["quorl_sim_commit_seconds_count"]
    buckets = [v for k, v in m.items() if k.startswith("quorl_sim_commit_seconds_bucket")]
    assert buckets == sorted(buckets)
    flows = sim.get("/api/flows")
    assert m['quorl_sim_flow_sequence{flow="public",investor=""}'] == flows["public"]
    assert m['quorl_sim_flow_sequence{flow="private",investor="000101"}'] == flows["private"]["000101"] >= 3


def test_promtool_finds_the_metrics_well_formed(busy):
    sim, _ = busy
    text = sim.get("/metrics")
    result = subprocess.run([PROMTOOL, "check", "metrics"], input=text, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip() == "" and result.stderr.strip() == "", result.stdout + result.stderr


def test_a_real_prometheus_scrapes_the_simulator(busy, tmp_path):
    sim, t = busy
    target = urllib.parse.urlparse(sim.url).netloc
    port = free_port()
    config = tmp_path / "prometheus.yml"
    config.write_text(f"""
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: quorl-sim
    static_configs:
      - targets: ["{target}"]
""")
    log = open(tmp_path / "prometheus.log", "wb")
    prometheus = subprocess.Popen([PROMETHEUS, f"--config.file={config}", f"--storage.tsdb.path={tmp_path / 'data'}",
                                   f"--web.listen-address=127.0.0.1:{port}"], stdout=log, stderr=log)

    def query(q):
        url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": q})
        try:
            with urllib.request.urlopen(url, timeout=5) as r:
                answer = json.load(r)
        except OSError:
            return None
        result = answer["data"]["result"]
        return float(result[0]["value"][1]) if result else None

    try:
        assert until(lambda: query('up{job="quorl-sim"}') == 1, 60, 0.5), (tmp_path / "prometheus.log").read_text()
        assert until(lambda: query('quorl_sim_logins_total{result="ok"}') == 2, 30, 0.5)
        assert query('quorl_sim_orders_total{result="refused",code="5"}') == 1
        assert query("quorl_sim_trades_total") == 1
        # A new order is seen at a later scrape.
        place(t, "cu2601", quorl.D_Buy, 70000, 1, "m3")
        assert t.wait("on_push_order", 10, lambda e: e.record.OrderRef == "m3") is not None
        assert until(lambda: query('quorl_sim_orders_total{result="accepted",code="0"}') == 2, 30, 0.5)
        median = query("histogram_quantile(0.5, quorl_sim_commit_seconds_bucket)")
        assert median is not None and math.isfinite(median) and median > 0, median
    finally:
        prometheus.terminate()
        try:
            prometheus.wait(20)
        except subprocess.TimeoutExpired:
            prometheus.kill()
            prometheus.wait()
        log.close()
