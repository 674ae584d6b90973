# The embedded simulator when its state file cannot be written, and its
# controls while its loop waits for this interpreter. Each case runs in an
# interpreter of its own, so that a hang is a failure and not a stuck run.

import subprocess
import sys
import textwrap

import pytest

# Hooks into the simulator's SQLite connection through the system library it
# uses: a commit hook written in Python, which fails commits or dawdles in
# them on demand. Python code in the hook needs the GIL on the simulator's
# loop thread.
PRELUDE = textwrap.dedent("""
    import ctypes, sys, threading, time
    import quorl

    lib = ctypes.CDLL("libsqlite3.so.0")
    HOOK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
    ENTRY = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
    lib.sqlite3_commit_hook.restype = ctypes.c_void_p
    lib.sqlite3_commit_hook.argtypes = [ctypes.c_void_p, HOOK, ctypes.c_void_p]
    mode = {"fail": False, "dawdle": False}
    in_hook = threading.Event()

    def on_commit(_):
        if mode["dawdle"]:
            mode["dawdle"] = False
            in_hook.set()
            time.sleep(0.5)
        return 1 if mode["fail"] else 0

    hook = HOOK(on_commit)

    def on_open(db, _error, _api):
        lib.sqlite3_commit_hook(db, hook, None)
        return 0

    entry = ENTRY(on_open)
    assert lib.sqlite3_auto_extension(ctypes.cast(entry, ctypes.c_void_p)) == 0
    state = sys.argv[1]
    sim = quorl.Simulator(quote_rate=0, trading_day="2025-12-15", state=state)
    lib.sqlite3_cancel_auto_extension(ctypes.cast(entry, ctypes.c_void_p))
""")


def run(body, tmp_path):
    script = tmp_path / "case.py"
    script.write_text(PRELUDE + textwrap.dedent(body))
    try:
        done = subprocess.run([sys.executable, str(script), str(tmp_path / "sim.state")], capture_output=True, text=True,
                              timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("no end within 60 s: a control waits for ever")
    assert done.returncode == 0, done.stdout + done.stderr


def test_after_a_failed_commit_changes_are_refused_and_nothing_waits(tmp_path):
    run("""
        mode["fail"] = True
        sim.set_market_open("SHFE", False)  # written, then its commit fails
        deadline = time.monotonic() + 10
        while True:
            try:
                sim.set_price("cu2601", 71000.0)
            except RuntimeError as e:
                assert state + ": cannot be written" in str(e), str(e)
                break
            assert time.monotonic() < deadline, "changes are still taken"
            time.sleep(0.01)
        assert sim.trading_day == "2025-12-15"
        assert sim.session_count() == 0
        sim.close()
        """, tmp_path)


def test_trading_day_lets_go_of_the_gil_while_it_waits(tmp_path):
    run("""
        mode["dawdle"] = True
        changer = threading.Thread(target=sim.set_market_open, args=("SHFE", False))
        changer.start()
        assert in_hook.wait(10)
        # The loop is in the hook and needs the GIL to leave it.
        assert sim.trading_day == "2025-12-15"
        changer.join()
        sim.close()
        """, tmp_path)
