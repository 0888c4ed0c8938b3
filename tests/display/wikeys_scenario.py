"""The Well Inspector by keyboard alone, at a real display: 24 wells set up
by an imported sample setup and picked with the plate's arrow keys; in the
inspector's grid the task list opened with Return and Alt+Down, Standard
chosen, Tab out and Shift+Tab back, Right to the Quantity cell, Return and
a quantity typed. The quantity must reach all 24 wells and nothing else:
every well keeps its own sample name. The saved document's wells are read
back to check it. Driven through the X server only; the screenshots are
looked at.

    wikeys_scenario.py BINDIR"""

import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "model", "tests"))
sys.path.insert(0, os.path.join(SOURCE, "setup", "tests"))
import kvr_walk  # noqa: E402
import cels_check  # noqa: E402

WELLS = 24
SETUP = ("*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n"
         "*** Number of Detectors\t1\r\n"
         "Detector\tReporter\tQuencher\tDescription\tComments\tSequence\r\nGAPDH\tFAM\t\t\t\t\r\n"
         "Well\tSample Name" + "\tDetector\tTask\tQuantity" * 4 + "\r\n" +
         "".join(f"{n}\tS{n}\tGAPDH\tUNKN\t\r\n" if n <= WELLS else f"{n}\t\r\n" for n in range(1, 97)))


def saved_wells(path):
    """The saved document's wells: (sample name, [(detector, task, quantity)])
    by well number from 1."""
    with open(path, "rb") as f:
        data = f.read()
    top = kvr_walk.walk(data)
    cels = [(pos, size) for depth, pos, tag, size in top if depth == 0 and tag == "CELS"]
    if len(cels) != 1:
        raise ScenarioFailure(f"the saved document holds {len(cels)} plate setups")
    wells = {}
    for line in cels_check.decode_wells(data, cels[0][0] + 8, cels[0][1]):
        row, column, _, rest = line.split(" ", 3)
        parts = rest.split("|")
        detectors = []
        for d in parts[1:]:
            name, task, bits, _ = d.split(",")
            quantity = struct.unpack("<f", struct.pack("<I", int(bits, 16)))[0] if bits else None
            detectors.append((name, task, quantity))
        wells[int(row) * 12 + int(column) + 1] = (parts[0], detectors)
    return wells


def main():
    with Scenario("wikeys") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()

        # File > New, the assay as it comes (absolute quantification).
        plate.open_menu(d, main_window, "File")
        d.key("n")
        d.wait_window(r"^New Document$")
        time.sleep(0.3)
        d.key("Return")
        d.wait_window(r"^New Document$", gone=True)
        d.wait(lambda: "Absolute Quantification" in d.title(main_window), "the new document")
        s.step("a new document")

        # Ctrl+I: 24 wells, each named for itself, with one detector.
        setup = os.path.join(program.home, "wells.txt")
        with open(setup, "w", newline="") as f:
            f.write(SETUP)
        d.activate(main_window)
        d.key("ctrl+i")
        d.wait_window(r"^Import Sample Setup$", seconds=30)
        time.sleep(0.3)
        d.type(setup)
        plate.return_until_gone(d, r"^Import Sample Setup$")
        grid = plate.PlateGrid(d, main_window)
        d.wait(lambda: grid.shows_detector("B12") and not grid.shows_detector("C1"), "the imported wells", 20)
        s.shot("imported")
        s.step("24 wells imported")

        # The wells picked by keys: the first arrow makes A1 current, Shift
        # extends to the end of the row and one row down.
        d.activate(main_window)
        d.key("Down")
        d.key("shift+End")
        d.key("shift+Down")
        time.sleep(0.5)
        picked = [w for w in ("A1", "A12", "B1", "B12") if grid.selected(w)]
        if len(picked) != 4 or grid.selected("C1"):
            s.shot("picked-wrong")
            raise ScenarioFailure(f"the arrow keys picked {picked} of A1, A12, B1, B12 (C1: {grid.selected('C1')})")
        s.shot("picked")
        s.step("A1 to B12 picked by keys")

        # View > Well Inspector: the inspector comes up taking the keys.
        inspector = plate.open_well_inspector(d, main_window)
        d.settle(inspector)
        d.wait(lambda: d.xdo("getactivewindow").strip() == inspector, "the Well Inspector to take the keys", 10)
        time.sleep(0.5)
        s.shot("inspector")

        # Into the grid from the sample name; the first arrow makes the first
        # cell (GAPDH's Use) current, four more reach its Task.
        d.key("Tab")
        d.key("Down")
        for _ in range(4):
            d.key("Right")
        d.key("Return")
        time.sleep(0.4)
        d.key("alt+Down")
        time.sleep(0.6)
        s.shot("task-list")
        d.key("s")  # Standard
        d.key("Return")
        time.sleep(0.4)
        d.key("Return")
        d.key("Tab")
        time.sleep(0.3)
        s.shot("tabbed-out")
        d.key("shift+Tab")
        time.sleep(0.3)
        d.key("Right")
        time.sleep(0.3)
        d.key("Return")
        time.sleep(0.4)
        d.type("42")
        s.shot("quantity-typed")
        d.key("Return")
        time.sleep(0.4)
        d.key("Tab")
        time.sleep(0.5)
        s.shot("quantity-stored")
        s.step("the keys of the task and the quantity")

        # Back on the Quantity cell, a quantity no well can hold: one box says
        # so, and after it the keys still go to the grid, not to the sample
        # name (the "99" typed then must name no well).
        d.key("shift+Tab")
        time.sleep(0.3)
        d.key("Return")
        time.sleep(0.4)
        d.key("ctrl+a")
        d.type("abc")
        d.key("Return")
        box = d.wait_window(r"^K4Q KVR$", seconds=20)
        d.settle(box)
        s.shot("quantity-refused")
        d.key("Return")
        d.wait_window(r"^K4Q KVR$", gone=True, seconds=10)
        d.wait(lambda: d.xdo("getactivewindow").strip() == inspector, "the Well Inspector back after the box", 10)
        time.sleep(0.5)
        d.type("99")
        d.key("Tab")
        time.sleep(0.5)
        s.shot("after-the-box")
        s.step("a refused quantity said, the keys still in the grid")

        # Escape closes the inspector (the focus is on a control of its own).
        d.key("Escape")
        d.wait_window(r"^Well Inspector$", gone=True, seconds=10)
        s.shot("closed")

        saved = os.path.join(program.home, "KVR Documents", "keys.kvr")
        plate.save_as(d, main_window, saved)
        d.wait(lambda: "keys" in d.title(main_window), "the saved document's name in the title")
        wells = saved_wells(saved)
        wrong = []
        for n in range(1, WELLS + 1):
            sample, detectors = wells.get(n, ("?", []))
            if sample != f"S{n}":
                wrong.append(f"well {n} is named {sample!r}")
            gapdh = [x for x in detectors if x[0] == "GAPDH"]
            if not gapdh or gapdh[0][1] != "Standard" or gapdh[0][2] is None or abs(gapdh[0][2] - 42) > 1e-6:
                wrong.append(f"well {n} holds {gapdh}")
        for n in (25, 96):
            if wells.get(n, ("", []))[0]:
                wrong.append(f"well {n} outside the picked ones is named {wells[n][0]!r}")
        if wrong:
            raise ScenarioFailure("the saved wells: " + "; ".join(wrong[:6]))
        s.step("all 24 wells keep their names and hold the quantity 42 as standards")

        plate.open_menu(d, main_window, "File")
        d.key("x")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"the program ended with code {code}")
        log("wikeys: exit code 0, no sanitizer report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
