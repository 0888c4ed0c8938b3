"""A press and its release in every grid of the program, released inside
the window and outside it, then a click somewhere else: the click must
reach what it was aimed at, so no window keeps the mouse after its button
is up. Driven through the X server only.

    capture_scenario.py BINDIR"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# Far from every window of the program: the bare desktop.
OUTSIDE = (1270, 1010)


def main_tab_probe(tab, back):
    def probe(d, main_window, window):
        plate.click_tab(d, main_window, tab)
        d.wait(lambda: plate.tab_shown(d, main_window, tab), f"the {tab} tab to answer a click", 10)
        plate.click_tab(d, main_window, back)
        d.wait(lambda: plate.tab_shown(d, main_window, back), f"the {back} tab again", 10)
    return probe


def closes_with(label):
    def probe(d, main_window, window):
        title = d.title(window)
        plate.click_button(d, window, label)
        d.wait(lambda: window not in d.windows(), f"{title} to answer {label}", 10)
    return probe


def on_tab(tab):
    def show(d, main_window):
        plate.click_tab(d, main_window, tab)
        d.wait(lambda: plate.tab_shown(d, main_window, tab), f"the {tab} tab", 10)
        return main_window
    return show


def open_detector_manager(d, main_window):
    return plate.open_detector_manager(d, main_window)


def open_marker_manager(d, main_window):
    plate.open_menu(d, main_window, "Tools")
    d.key("m")
    return d.wait_window(r"^Marker Manager$")


def open_well_inspector(d, main_window):
    plate.PlateGrid(d, main_window).click("A1")
    return plate.open_well_inspector(d, main_window)


# Each grid: how it is shown, where a press lands in it (a cell, a
# header, the line between two headers), and a click elsewhere that must
# work after the release.
GRIDS = [
    ("plate grid, a cell", on_tab("Setup"), plate.cell_centre("B2"), main_tab_probe("Instrument", "Setup")),
    ("plate grid, a column header", on_tab("Setup"), (243, 107), main_tab_probe("Instrument", "Setup")),
    ("plate grid, between two headers", on_tab("Setup"), (84, 107), main_tab_probe("Instrument", "Setup")),
    ("results plate grid", on_tab("Results"), plate.cell_centre("C3"), main_tab_probe("Setup", "Results")),
    ("Detector Manager list header", open_detector_manager, (145, 74), closes_with("Done")),
    ("Marker Manager grid header", open_marker_manager, (340, 20), closes_with("Done")),
    ("Well Inspector grid header", open_well_inspector, (97, 68), closes_with("Close")),
]


def main():
    with Scenario("capture") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        plate.new_document(d, main_window)
        for name, show, point, probe in GRIDS:
            for release in ("inside", "outside"):
                window = show(d, main_window)
                press = plate.at(d, window, *point)
                d.press(*press)
                time.sleep(0.2)
                d.release(*(press if release == "inside" else OUTSIDE))
                time.sleep(0.3)
                s.step(f"{name}: pressed, released {release}")
                try:
                    probe(d, main_window, window)
                except ScenarioFailure as failure:
                    s.shot(f"{name}-{release}".replace(" ", "-").replace(",", ""))
                    raise ScenarioFailure(f"{name}, released {release}: {failure}")
                log(f"{name}, released {release}: the next click reached its target")
        # Clicks and drags changed nothing in the document: File > Exit
        # asks nothing.
        plate.open_menu(d, main_window, "File")
        d.key("x")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"the program ended with code {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
