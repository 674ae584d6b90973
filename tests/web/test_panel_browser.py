"""The web panel's page in headless Chromium (Selenium), with real clients trading on the simulator."""
import os
import pathlib

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import quorl
from conftest import PanelSim, md_client, place, trader, until

SHOTS = pathlib.Path(os.environ.get("QUORL_PANEL_SCREENSHOTS", "panel-screenshots"))
VIEWS = ["sessions", "instruments", "book", "orders", "trades", "accounts", "flows", "steer"]


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    s = PanelSim(tmp_path_factory.mktemp("panel"))
    yield s
    s.close()


@pytest.fixture(scope="module")
def browser(sim):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1600,1800"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.get(sim.url + "/")
    yield driver
    driver.quit()


def wait(browser, condition, timeout=15):
    """condition()'s first true value; the views are drawn anew at each update, so an element found may go stale."""
    return WebDriverWait(browser, timeout, 0.1, ignored_exceptions=(NoSuchElementException, StaleElementReferenceException)) \
        .until(lambda d: condition())


def rows(browser, table):
    return browser.find_elements(By.CSS_SELECTOR, f"#{table} tbody tr")


def console_errors(browser):
    return [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]


def test_the_page_loads_live_without_console_errors(browser, sim):
    wait(browser, lambda: browser.find_element(By.ID, "status").text == "live")
    wait(browser, lambda: len(rows(browser, "instruments")) > 0)
    assert browser.find_element(By.ID, "trading-day").text == "2025-12-15"
    wait(browser, lambda: len(rows(browser, "book")) == 20)  # ten levels a side
    assert console_errors(browser) == []


def test_a_clients_order_appears_in_the_orders_view_and_in_the_book(browser, sim):
    Select(browser.find_element(By.ID, "book-instrument")).select_by_value("cu2601")
    with trader(sim) as t:
        wait(browser, lambda: any(r.get_attribute("data-session") and "000101" in r.text for r in rows(browser, "sessions")))
        place(t, "cu2601", quorl.D_Buy, 70100, 4, "web1")
        assert t.wait("on_push_order", 10, lambda e: e.record.OrderRef == "web1") is not None
        wait(browser, lambda: all(word in browser.find_element(By.CSS_SELECTOR, '#orders tr[data-ref="web1"]').text
                                  for word in ("resting", "cu2601", "buy")))
        # The book's row at its price, marked, with its quantity in the bid orders column.
        wait(browser, lambda: browser.find_element(By.CSS_SELECTOR, '#book tr.mine[data-price="70100"] td').text == "4")
        # Filtered to another investor, the order leaves the view.
        field = browser.find_element(By.ID, "filter-investor")
        field.send_keys("000102\n")
        browser.execute_script("arguments[0].dispatchEvent(new Event('change'))", field)
        wait(browser, lambda: not browser.find_elements(By.CSS_SELECTOR, '#orders tr[data-ref="web1"]'))
        field.clear()
        browser.execute_script("arguments[0].dispatchEvent(new Event('change'))", field)
        wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, '#orders tr[data-ref="web1"]'))
        SHOTS.mkdir(parents=True, exist_ok=True)
        for view in VIEWS:
            browser.find_element(By.ID, "view-" + view).screenshot(str(SHOTS / f"{view}.png"))
        browser.save_screenshot(str(SHOTS / "panel.png"))
    assert all((SHOTS / f"{view}.png").stat().st_size > 1000 for view in VIEWS)
    assert console_errors(browser) == []


def test_the_price_set_action_moves_the_quote_a_market_data_client_receives(browser, sim):
    with md_client(sim) as md:
        md.subscribe_market_data(["cu2601"])
        assert md.wait("on_push_depth_market_data", 10) is not None
        Select(browser.find_element(By.ID, "price-instrument")).select_by_value("cu2601")
        browser.find_element(By.ID, "price-value").send_keys("71880")
        click(browser, "#price-set")
        assert md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 71880) is not None
        wait(browser, lambda: browser.find_element(By.ID, "book-last").text == "71880")
        wait(browser, lambda: "done: /api/price" in browser.find_element(By.ID, "action-result").text)


def test_closing_a_market_makes_the_next_order_refused_with_the_closed_market_code(browser, sim):
    with trader(sim) as t:
        Select(browser.find_element(By.ID, "market-exchange")).select_by_value("SHFE")
        click(browser, "#market-close")
        wait(browser, lambda: "closed" in browser.find_element(By.CSS_SELECTOR, '#instruments tr[data-instrument="cu2601"]').text)
        place(t, "cu2601", quorl.D_Buy, 70000, 1, "web2")
        refused = t.wait("on_reply_order_insert", 10)
        assert refused is not None and refused.info.RspNo == 10
        click(browser, "#market-open")
        wait(browser, lambda: "open" in browser.find_element(By.CSS_SELECTOR, '#instruments tr[data-instrument="cu2601"]').text)
        place(t, "cu2601", quorl.D_Buy, 70000, 1, "web3")
        assert t.wait("on_push_order", 10, lambda e: e.record.OrderRef == "web3") is not None


def click(browser, selector):
    """Clicks the element once it is there; the views are drawn anew at each update."""
    def attempt():
        try:
            browser.find_element(By.CSS_SELECTOR, selector).click()
            return True
        except (NoSuchElementException, StaleElementReferenceException):
            return False
    wait(browser, attempt)


def test_a_session_dropped_from_the_panel_reconnects(browser, sim):
    with trader(sim) as t:
        def sessions():
            return [s["session"] for s in sim.get("/api/sessions") if s["investor"] == "000101"]
        first = until(sessions)
        assert len(first) == 1
        click(browser, f'#sessions tr[data-session="{first[0]}"] button.drop')
        assert t.wait("on_link_down", 10) is not None
        assert t.wait("on_link_up", 10) is not None
        assert t.login() == 0 and t.wait("on_reply_user_login", 10).info.RspNo == 0
        again = until(lambda: sessions() != first and sessions())
        assert again and again != first
        wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, f'#sessions tr[data-session="{again[0]}"]'))
    assert until(lambda: "session %d dropped" % first[0] in sim.log())
    assert console_errors(browser) == []
