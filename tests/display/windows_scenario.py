"""The other windows a lab user clicks through, at a real display: the
allelic and plus/minus documents' pages, the Marker Manager, the Dye
Manager and the analysis settings dialog. Each page is shown by a click on
its tab and photographed; each dialog opens, takes a click and closes on
its own button. Driven through the X server only.

    windows_scenario.py BINDIR"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# The result pages under Results: each page tab's caption centre.
RESULT_PAGES = {
    "Allelic Discrimination": {"Plate": 23, "Spectra": 73, "Allelic Discrimination": 167, "Report": 257},
    "Plus/Minus": {"Plate": 23, "Spectra": 73, "Report": 128},
}
PAGE_Y = 88

# Offsets in the dialogs, from each one's top left: the plus/minus
# document's analysis settings.
ANALYSIS_SETTINGS = {"Confidence": (100, 39), "Cancel": (318, 84)}
DYE_MANAGER = {"first dye": (68, 40), "Done": (226, 221)}


def page_shown(d, main_window, x):
    return d.pixel(*plate.at(d, main_window, x - 14, PAGE_Y - 6)) == plate.WHITE


def visit_pages(s, d, main_window, assay):
    plate.new_document(d, main_window, assay)
    s.step(f"a new {assay} document")
    for tab in ("Setup", "Instrument", "Results"):
        plate.click_tab(d, main_window, tab)
        d.wait(lambda: plate.tab_shown(d, main_window, tab), f"the {assay} document's {tab} tab", 10)
        s.shot(f"{assay}-{tab}".replace("/", "-").replace(" ", "-"))
    for page, x in RESULT_PAGES[assay].items():
        d.click(*plate.at(d, main_window, x, PAGE_Y))
        d.wait(lambda: page_shown(d, main_window, x), f"{assay}: the {page} page to show on a click", 10)
        time.sleep(0.3)
        s.step(f"{assay}: the {page} page")
        s.shot(f"{assay}-results-{page}".replace("/", "-").replace(" ", "-"))


def main():
    with Scenario("windows") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        for assay in ("Allelic Discrimination", "Plus/Minus"):
            visit_pages(s, d, main_window, assay)

        # The Marker Manager of the plus/minus document, and Done.
        plate.open_menu(d, main_window, "Tools")
        d.key("m")
        markers = d.wait_window(r"^Marker Manager$")
        s.shot("marker-manager")
        plate.click_button(d, markers, "Done")
        d.wait(lambda: markers not in d.windows(), "the Marker Manager to close on Done", 10)
        s.step("the Marker Manager")

        # The Dye Manager: a dye picked with the mouse, and Done.
        plate.open_menu(d, main_window, "Tools")
        d.key("y")
        dyes = d.wait_window(r"^Dye Manager$")
        d.click(*plate.at(d, dyes, *DYE_MANAGER["first dye"]))
        time.sleep(0.3)
        s.shot("dye-manager")
        d.click(*plate.at(d, dyes, *DYE_MANAGER["Done"]))
        d.wait(lambda: dyes not in d.windows(), "the Dye Manager to close on Done", 10)
        s.step("the Dye Manager")

        # Analysis > Analysis Settings: the confidence list opened, then Cancel.
        plate.open_menu(d, main_window, "Analysis")
        d.key("s")
        d.key("Return")
        settings = d.wait_window(r"^Analysis Settings")
        d.click(*plate.at(d, settings, *ANALYSIS_SETTINGS["Confidence"]))
        time.sleep(0.4)
        s.shot("analysis-settings-confidence")
        d.key("Escape")
        time.sleep(0.3)
        d.click(*plate.at(d, settings, *ANALYSIS_SETTINGS["Cancel"]))
        d.wait(lambda: settings not in d.windows(), "the analysis settings to close on Cancel", 10)
        s.step("the analysis settings")

        # Nothing was changed in the two documents: File > Exit asks nothing.
        plate.open_menu(d, main_window, "File")
        d.key("x")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"the program ended with code {code}")
        log("every window answered; exit code 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
