"""File > Open at a real display of a document that a copy broke off: the
program says the file was cut short and asks, as for a run that did not
end, whether to open what is there; No leaves it unopened, Yes opens it.
Driven through the X server only; the screenshots are looked at.

    open_scenario.py BINDIR"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402


def open_file(d, main_window, path):
    """File > Open, the whole path typed as the file's name."""
    d.activate(main_window)
    plate.open_menu(d, main_window, "File")
    d.key("o")
    d.wait_window(r"^Open$", seconds=30)
    time.sleep(0.3)
    d.key("ctrl+a")
    d.type(path)
    plate.return_until_gone(d, r"^Open$")


def save_as(d, main_window, path):
    """File > Save As, the whole path typed as the file's name."""
    d.activate(main_window)
    plate.open_menu(d, main_window, "File")
    d.key("a")
    d.wait_window(r"^Save As$", seconds=30)
    time.sleep(0.3)
    d.key("ctrl+a")
    d.type(path)
    plate.return_until_gone(d, r"^Save As$", 60)
    d.wait(lambda: os.path.exists(path), f"Save As to write {path}")


def main():
    with Scenario("open") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        plate.new_document(d, main_window)
        whole = os.path.join(program.home, "whole.kvr")
        save_as(d, main_window, whole)
        d.wait(lambda: "whole" in d.title(main_window), "the saved document's name in the title", 20)
        s.step("a document saved")

        # A copy broken off five bytes before its end.
        cut = os.path.join(program.home, "cut.kvr")
        with open(whole, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:-5])

        # No: the document is not opened.
        open_file(d, main_window, cut)
        box = d.wait_window(r"^K4Q KVR$", seconds=30)
        d.settle(box)
        d.move(5, 1000)  # the pointer off the box's text
        s.shot("cut-short-asked")
        # Yes has the focus; Tab reaches No.
        d.key("Tab")
        d.key("space")
        d.wait_window(r"^K4Q KVR$", gone=True, seconds=10)
        time.sleep(1)
        if "cut" in d.title(main_window):
            raise ScenarioFailure("No opened the document cut short")
        program.check_alive()
        s.step("No leaves the file unopened")

        # Yes: what is there is opened.
        open_file(d, main_window, cut)
        box = d.wait_window(r"^K4Q KVR$", seconds=30)
        d.settle(box)
        d.key("Return")
        d.wait_window(r"^K4Q KVR$", gone=True, seconds=10)
        d.wait(lambda: "cut" in d.title(main_window), "the document cut short opened", 30)
        s.shot("cut-short-opened")
        s.step("Yes opens what is there")

        plate.open_menu(d, main_window, "File")
        d.key("x")
        # Nothing was changed: no question, the program ends.
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"the program ended with code {code}")
        with open(cut, "rb") as f:
            if f.read() != data[:-5]:
                raise ScenarioFailure("the file cut short was changed")
        log("open: exit code 0, the file cut short as it was")
    return 0


if __name__ == "__main__":
    sys.exit(main())
