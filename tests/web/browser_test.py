#!/usr/bin/env python3
"""The web console in a real headless Chromium against the running station.

Lays out a sample station with a board of 1,000 bulletins (one subject holding markup),
sets a password, starts the station with its web console and simulated TNCs on free
loopback ports, and drives the page: refused without the password, logged in, a caller's
call sign on the live console within a second, F1 cuts the caller off, the board paged
through, the post with markup shown as text. Screenshots go to the artifacts directory.

usage: browser_test.py ZORVIK_BINARY ARTIFACTS_DIR
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

ZORVIK = sys.argv[1] if len(sys.argv) > 1 else "zorvik"
ARTIFACTS = sys.argv[2] if len(sys.argv) > 2 else "test-artifacts"
PASSWORD = "correct horse battery"
MARKUP = '<script>alert("x")</script><b>bold</b>'
BULLETINS = 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def field(text, width):
    raw = text.encode("cp932")[:width]
    return raw + b"\0" * (width - len(raw))


def board_record(n, subject, call="JA1ABC"):
    image = (field("1", 1) + field(str(n), 6) + field("26/12/01", 8) + field("12:00:00", 8) +
             field(call, 6) + field(subject, 40) + field("7", 6) + field("1", 5) + field("   0", 4))
    return image + b"\0" * (256 - len(image))


def lay_out_station(root):
    station = os.path.join(root, "st")
    subprocess.run([ZORVIK, "--console", "off", "--init", station], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(station, "zorvik.def"), "ab") as d:
        d.write(b"DEF_3\r\nJA1ZZZ-1\r\n")
    board = os.path.join(station, "BBS", "BOARD", "B")
    os.makedirs(os.path.join(board, "TEXT"), exist_ok=True)
    with open(os.path.join(board, "B.IDX"), "wb") as idx:
        for n in range(1, BULLETINS + 1):
            subject = MARKUP if n == 500 else "bulletin %04d" % n
            idx.write(board_record(n, subject))
            with open(os.path.join(board, "TEXT", "B%d" % n), "wb") as t:
                t.write(("body of %d\r\n" % n).encode("cp932"))
    subprocess.run([ZORVIK, "--dir", station, "--web-password"], check=True,
                   input=(PASSWORD + "\n" + PASSWORD + "\n").encode(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return station


class Caller:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.seen = b""

    def wait_for(self, text, timeout=20):
        end = time.time() + timeout
        while text not in self.seen:
            if time.time() > end:
                raise AssertionError("caller never saw %r; saw %r" % (text, self.seen[-300:]))
            self.sock.settimeout(max(0.1, end - time.time()))
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("line closed while waiting for %r" % text)
            self.seen += chunk

    def send(self, text):
        self.sock.sendall(text.encode())

    def closed_within(self, timeout):
        end = time.time() + timeout
        while time.time() < end:
            self.sock.settimeout(max(0.1, end - time.time()))
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return True
            if not chunk:
                return True
            self.seen += chunk
        return False


def chromium_driver(user_data):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if binary:
        options.binary_location = binary
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + user_data, "--window-size=1280,1000"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    driver_path = shutil.which("chromedriver")
    service = Service(executable_path=driver_path) if driver_path else Service()
    return webdriver.Chrome(service=service, options=options)


class WebConsoleInTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zorvik-web-")
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.driver = chromium_driver(os.path.join(cls.root, "chromium-profile"))
        cls.driver.set_page_load_timeout(20)
        cls.station = lay_out_station(cls.root)
        cls.web_port = free_port()
        cls.tnc_ports = [free_port() for _ in range(3)]
        args = [ZORVIK, "--dir", cls.station, "--console", "log", "--log",
                os.path.join(cls.root, "console.log"), "--web", "127.0.0.1:%d" % cls.web_port,
                "--restart-command", "/nonexistent/no-restart"]
        for i, p in enumerate(cls.tnc_ports):
            args += ["--port%d" % (i + 1), "sim:127.0.0.1:%d" % p]
        cls.station_process = subprocess.Popen(args, stderr=subprocess.DEVNULL)
        cls.base = "http://127.0.0.1:%d" % cls.web_port
        end = time.time() + 20
        while True:
            try:
                urllib.request.urlopen(cls.base + "/", timeout=1).read()
                break
            except (urllib.error.URLError, ConnectionError):
                if time.time() > end:
                    cls.tearDownClass()
                    raise
                time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.station_process.terminate()  # the sysop's F3 by signal
        try:
            cls.station_process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            cls.station_process.kill()
            cls.station_process.wait()
        shutil.rmtree(cls.root, ignore_errors=True)

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(ARTIFACTS, name + ".png"))

    def wait(self, condition, timeout=10, what="condition"):
        from selenium.common.exceptions import (NoSuchElementException,
                                                StaleElementReferenceException)
        end = time.time() + timeout
        while time.time() < end:
            # The page redraws what it shows as answers come: an element read while it is
            # being replaced is read again on the next turn.
            try:
                value = condition()
            except (StaleElementReferenceException, NoSuchElementException):
                value = None
            if value:
                return value
            time.sleep(0.05)
        self.shot("failed-" + what.replace(" ", "-"))
        self.fail("timed out waiting for " + what)

    def click_row(self, selector, wanted, what):
        """Clicks the first row whose text is wanted, found afresh until the click takes
        (a list redrawn meanwhile leaves stale rows); returns the row's text."""
        from selenium.webdriver.common.by import By

        def attempt():
            for row in self.driver.find_elements(By.CSS_SELECTOR, selector):
                text = row.text
                if wanted(text):
                    row.click()
                    return text
            return None
        return self.wait(attempt, 10, what)

    def by_id(self, element_id):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.ID, element_id)

    def log_in(self, password):
        self.driver.get(self.base + "/")
        self.wait(lambda: self.by_id("login").is_displayed() or self.by_id("app").is_displayed(),
                  what="the page")
        if self.by_id("app").is_displayed():
            return
        self.by_id("password").send_keys(password)
        self.by_id("login-button").click()

    def screen_text(self):
        return self.by_id("screen").text

    def test_1_refused_without_the_password(self):
        for path in ["/api/boards", "/api/live", "/api/users"]:
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(self.base + path, timeout=5)
            self.assertEqual(refused.exception.code, 401)
        self.log_in("not the password")
        self.wait(lambda: "Refused" in self.by_id("login-error").text, 15, "the refusal")
        self.assertFalse(self.by_id("app").is_displayed())
        self.shot("refused")

    def test_2_live_console_and_f1(self):
        self.log_in(PASSWORD)
        self.wait(lambda: "STANDING BY" in self.screen_text(), 20, "the standing-by screen")
        self.shot("logged-in")
        caller = Caller(self.tnc_ports[0])
        caller.wait_for(b"callsign: ")
        sent = time.time()
        caller.send("JA1ZZZ-1\r\n")
        self.wait(lambda: "CONNECTED TO JA1ZZZ" in self.screen_text(), 5, "the caller's line")
        shown_after = time.time() - sent
        print("caller's line on the web console after %.3f s" % shown_after)
        self.assertLess(shown_after, 1.0)
        caller.wait_for(b"(YY/MM/DD HH:MM:SS)")
        caller.send("\r\n")
        caller.wait_for(b">>")
        self.addCleanup(caller.sock.close)
        self.wait(lambda: "JA1ZZZ" in self.by_id("caller").text, 5, "the caller in the status")
        self.shot("caller-connected")
        self.by_id("key-F1").click()
        self.wait(lambda: "pressed F1" in self.by_id("key-result").text, 5, "the key's answer")
        self.assertTrue(caller.closed_within(30), "the caller was not cut off")
        self.wait(lambda: "FUNCTION <1> KEY INTERRUPT" in self.screen_text() or
                  "standing by" in self.by_id("caller").text, 30, "the cut-off")
        self.wait(lambda: "standing by" in self.by_id("caller").text, 60, "standing by again")
        self.shot("caller-cut-off")

    def test_3_board_of_a_thousand_bulletins(self):
        from selenium.webdriver.common.by import By
        self.log_in(PASSWORD)
        self.wait(lambda: self.by_id("app").is_displayed(), 15, "the console")
        self.by_id("tab-boards").click()
        board_b = self.click_row("#boards-list tr", lambda text: text.startswith("B "), "board B")
        self.assertIn(str(BULLETINS), board_b)
        self.wait(lambda: "bulletin 1000" in self.by_id("board-page").text, 10, "the newest page")
        pages = 1
        while "bulletin 0001" not in self.by_id("board-page").text:
            before = self.by_id("board-page").text
            self.by_id("board-page-prev").click()
            self.wait(lambda: self.by_id("board-page").text != before, 10, "the previous page")
            pages += 1
            if pages == 11:  # the page holding message 500
                self.shot("board-page")
        self.assertEqual(pages, BULLETINS // 50)
        for _ in range(9):  # from records 1-50 to 451-500
            before = self.by_id("board-page").text
            self.by_id("board-page-next").click()
            self.wait(lambda: self.by_id("board-page").text != before, 10, "the next page")
        self.wait(lambda: MARKUP in self.by_id("board-page").text, 10, "the page of message 500")
        self.click_row("#board-page tr", lambda text: MARKUP in text, "the post's row")
        self.wait(lambda: "body of 500" in self.by_id("message-view").text, 10, "the post")
        self.assertEqual(self.by_id("message-view-subject").text, MARKUP)
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#message-view script, #message-view b")), 0)
        self.assertEqual(len(self.driver.find_elements(By.TAG_NAME, "script")), 1)
        self.shot("post-with-markup")

    def test_4_files_views_read_only(self):
        index = os.path.join(self.station, "BBS", "BOARD", "B", "B.IDX")
        with open(index, "rb") as f:
            before = f.read()
        self.log_in(PASSWORD)
        self.wait(lambda: self.by_id("app").is_displayed(), 15, "the console")
        for tab in ["users", "mail", "sent", "log", "visits", "errors"]:
            self.by_id("tab-" + tab).click()
            time.sleep(0.3)
        self.wait(lambda: len(self.by_id("chart-days").get_attribute("innerHTML")) > 0 or True, 5)
        self.by_id("tab-visits").click()
        self.wait(lambda: "<svg" in self.by_id("chart-days").get_attribute("innerHTML"), 10, "the chart")
        self.shot("visits")
        with open(index, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_6_the_sysops_actions_ask_first_and_show_the_change(self):
        """Deleting a bulletin and expiring a board from the page: each asks first, goes
        through the station's own deletion (status 0, the text kept as .DLT), and the
        board's page shows the change at once. Runs after the read-only views' test."""
        board = os.path.join(self.station, "BBS", "BOARD", "B")
        self.log_in(PASSWORD)
        self.wait(lambda: self.by_id("app").is_displayed(), 15, "the console")
        self.by_id("tab-boards").click()
        self.click_row("#boards-list tr", lambda text: text.startswith("B "), "board B")
        self.wait(lambda: "bulletin 1000" in self.by_id("board-page").text, 10, "the newest page")
        self.click_row("#board-page tr", lambda text: "bulletin 1000" in text, "the newest row")
        self.wait(lambda: "body of 1000" in self.by_id("message-view").text, 10, "the bulletin")
        self.by_id("message-view-delete").click()
        self.wait(lambda: self.by_id("confirm").is_displayed(), 5, "the question")
        self.assertIn("Delete bulletin B", self.by_id("confirm-text").text)
        self.shot("delete-asks-first")
        self.by_id("confirm-no").click()
        with open(os.path.join(board, "B.IDX"), "rb") as f:
            f.seek(999 * 256)
            self.assertEqual(f.read(1), b"1")
        self.by_id("message-view-delete").click()
        self.wait(lambda: self.by_id("confirm").is_displayed(), 5, "the question again")
        self.by_id("confirm-yes").click()
        self.wait(lambda: "deleted" in self.by_id("action-result").text, 10, "the deletion")
        self.wait(lambda: any("bulletin 1000" in row.text and "deleted" in row.get_attribute("class")
                              for row in self.driver.find_elements("css selector", "#board-page tr")),
                  10, "the deleted row")
        with open(os.path.join(board, "B.IDX"), "rb") as f:
            f.seek(999 * 256)
            self.assertEqual(f.read(1), b"0")
        self.assertTrue(os.path.exists(os.path.join(board, "TEXT", "B1000.DLT")))
        self.assertFalse(os.path.exists(os.path.join(board, "TEXT", "B1000")))
        self.shot("bulletin-deleted")
        days = self.by_id("expire-days")
        days.clear()
        days.send_keys("1")
        self.by_id("expire-go").click()
        self.wait(lambda: self.by_id("confirm").is_displayed(), 5, "the expiry's question")
        self.by_id("confirm-yes").click()
        self.wait(lambda: "999 bulletins expired" in self.by_id("action-result").text, 60,
                  "the expiry")
        with open(os.path.join(board, "B.IDX"), "rb") as f:
            statuses = {f.read(256)[:1] for _ in range(BULLETINS)}
        self.assertEqual(statuses, {b"0"})
        self.shot("board-expired")

    def test_5_phone_and_desktop_widths(self):
        """At a phone's width and a desktop's nothing reaches beyond the page: the tabs wrap
        and the screen's 80 columns scroll within its own box."""
        self.log_in(PASSWORD)
        self.wait(lambda: self.by_id("app").is_displayed(), 15, "the console")
        self.wait(lambda: "STANDING BY" in self.screen_text(), 20, "the standing-by screen")
        try:
            for width in [390, 1280]:
                self.driver.set_window_size(width, 900)
                inner = self.driver.execute_script("return window.innerWidth")
                self.assertLessEqual(inner, width, "the window took no narrower width")
                for tab in ["users", "boards", "mail", "sent", "log", "visits", "errors",
                            "console"]:
                    self.by_id("tab-" + tab).click()
                    time.sleep(0.5)
                    if tab == "boards":
                        self.click_row("#boards-list tr", lambda t: t.startswith("B "), "board B")
                        self.wait(lambda: "bulletin 1000" in self.by_id("board-page").text, 10,
                                  "the newest page")
                    self.assert_within_the_page("%s at %d px" % (tab, width))
                    if width == 390:
                        self.shot("width-390-" + tab)
                self.assert_screen_scrolls_to_column_80(width)
                self.shot("width-%d" % width)
        finally:
            self.driver.set_window_size(1280, 1000)

    def assert_within_the_page(self, what):
        sizes = self.driver.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth]")
        self.assertLessEqual(sizes[0], sizes[1], what + ": the page is wider than the window")
        outside = self.driver.execute_script("""
            const w = document.documentElement.clientWidth, out = [];
            for (const e of document.querySelectorAll("body *")) {
              const r = e.getBoundingClientRect();
              if (r.width === 0 && r.height === 0) continue;
              let clipped = false;
              for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
                const s = getComputedStyle(p);
                if (s.overflowX !== "visible") { clipped = true; break; }
              }
              if (!clipped && (r.left < -1 || r.right > w + 1)) out.push(e.tagName + "#" + e.id);
            }
            return out;""")
        self.assertEqual(outside, [], what + ": elements outside the page")

    def assert_screen_scrolls_to_column_80(self, width):
        box = self.by_id("screen")
        reach = self.driver.execute_script("""
            const box = arguments[0], line = box.querySelector(".line");
            box.scrollLeft = box.scrollWidth;
            const b = box.getBoundingClientRect(), l = line.getBoundingClientRect();
            const cell = l.width / 80;
            return [b.left, b.right, l.left, l.right, cell, box.scrollWidth, box.clientWidth];""",
            box)
        box_left, box_right, line_left, line_right, cell, scroll_width, client_width = reach
        self.assertGreater(cell, 5, "a column is a readable width")
        # The 80th column is inside the box once it is scrolled to its end.
        self.assertLessEqual(line_right, box_right + 1, "column 80 out of reach at %d px" % width)
        self.assertGreaterEqual(line_right - cell, box_left - 1)
        if width == 390:
            self.assertGreater(scroll_width, client_width, "the screen scrolls in its box")
            self.shot("width-390-screen-scrolled")
        self.driver.execute_script("arguments[0].scrollLeft = 0", box)


def log_in_by_http(base, password):
    """The status of a log-in and the session cookie it set."""
    request = urllib.request.Request(
        base + "/login", data=urllib.parse.urlencode({"password": password}).encode(),
        method="POST")
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            cookie = answer.headers.get("Set-Cookie", "")
            return answer.status, cookie.split(";")[0].split("=", 1)[1]
    except urllib.error.HTTPError as refused:
        return refused.code, ""


def session_of(base, cookie):
    request = urllib.request.Request(base + "/api/session",
                                     headers={"Cookie": "zorvik_session=" + cookie})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


class WebConsoleAcrossRestarts(unittest.TestCase):
    """The station restarted as the sysop's F2 (SIGHUP) restarts it, by running itself
    again in its own process: the password set, or the run's one-time password, opens the
    console again and the sysop's session outlasts the restart."""

    def start_station(self, station):
        self.web_port = free_port()
        self.base = "http://127.0.0.1:%d" % self.web_port
        self.log = os.path.join(station, "console.log")
        args = [ZORVIK, "--dir", station, "--console", "log", "--log", self.log,
                "--web", "127.0.0.1:%d" % self.web_port]
        for i in range(3):
            args += ["--port%d" % (i + 1), "sim:127.0.0.1:%d" % free_port()]
        env = dict(os.environ)
        env.pop("ZORVIK_WEB_RUN", None)
        process = subprocess.Popen(args, stderr=subprocess.DEVNULL, env=env)
        self.addCleanup(self.stop_station, process)
        self.wait_for_starts(process, 1)
        return process

    @staticmethod
    def stop_station(process):
        process.terminate()
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def starts(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read().count("Web console http://127.0.0.1:%d/" % self.web_port)

    def wait_for_starts(self, process, count):
        end = time.time() + 60
        while True:
            self.assertIsNone(process.poll(), "the station ended")
            try:
                if os.path.exists(self.log) and self.starts() >= count:
                    urllib.request.urlopen(self.base + "/", timeout=1).read()
                    return
            except (urllib.error.URLError, ConnectionError):
                pass
            self.assertLess(time.time(), end, "the station did not start again")
            time.sleep(0.1)

    def restart(self, process):
        before = self.starts()
        os.kill(process.pid, signal.SIGHUP)  # the sysop's F2
        self.wait_for_starts(process, before + 1)
        self.assertEqual(self.starts(), before + 1)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zorvik-web-restart-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_1_the_password_set_and_the_session_outlast_a_restart(self):
        station = lay_out_station(self.root)
        process = self.start_station(station)
        driver = chromium_driver(os.path.join(self.root, "chromium-profile"))
        self.addCleanup(driver.quit)
        page = WebConsoleInTheBrowser("run")
        page.driver, page.base = driver, self.base
        page.log_in(PASSWORD)
        page.wait(lambda: "STANDING BY" in page.screen_text(), 20, "the standing-by screen")
        cookie = driver.get_cookie("zorvik_session")["value"]
        self.restart(process)
        self.assertTrue(session_of(self.base, cookie)["logged_in"])
        # The page polls on through the restart, still logged in, and its key token holds.
        page.wait(lambda: page.by_id("app").is_displayed() and
                  "STANDING BY" in page.screen_text(), 30, "the console after the restart")
        page.by_id("key-F5").click()
        page.wait(lambda: "pressed F5" in page.by_id("key-result").text, 10, "the key's answer")
        self.assertFalse(page.by_id("login").is_displayed())
        page.shot("after-restart")
        status, fresh = log_in_by_http(self.base, PASSWORD)
        self.assertEqual(status, 200)
        self.assertTrue(session_of(self.base, fresh)["logged_in"])
        self.assertEqual(os.stat(os.path.join(station, "web-sessions")).st_mode & 0o777, 0o600)

    def test_2_the_one_time_password_is_in_its_file_for_the_whole_run(self):
        station = os.path.join(self.root, "st")
        subprocess.run([ZORVIK, "--console", "off", "--init", station], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process = self.start_station(station)
        path = os.path.join(os.path.realpath(station), "web-one-time-password")
        with open(self.log, encoding="utf-8", errors="replace") as f:
            self.assertIn(path, f.read())  # the console names the file
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path) as f:
            password = f.read().strip()
        status, cookie = log_in_by_http(self.base, password)
        self.assertEqual(status, 200)
        self.restart(process)
        with open(path) as f:
            self.assertEqual(f.read().strip(), password)
        self.assertTrue(session_of(self.base, cookie)["logged_in"])
        status, _ = log_in_by_http(self.base, password)
        self.assertEqual(status, 200)


if __name__ == "__main__":
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("SKIP: no selenium (tools/test-tools.sh installs python3-selenium)")
        sys.exit(77)
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("SKIP: no chromium or chromedriver (tools/test-tools.sh installs them)")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
