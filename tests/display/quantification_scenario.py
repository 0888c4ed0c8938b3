"""A lab user's first plate, at a real display: a new absolute quantification
document, a detector made in the Detector Manager and added to the plate,
wells picked with clicks and a drag, set up in the Well Inspector, saved,
and File > Exit with the save question. Everything goes through the X
server; what the program shows is read off the screen and the window list.

    quantification_scenario.py BINDIR"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402


def main():
    with Scenario("quantification") as s:
        d = s.display
        program = s.start()
        main_window = d.wait_window(r"^Orvex K4Q", seconds=60)
        s.step("the main window is up")
        d.wait(lambda: d.title(main_window) == "Orvex K4Q", "the splash to go and the main window to settle")
        mx, my, mw, mh = d.geometry(main_window)
        s.shot("start")

        # File > New, absolute quantification on a 96-well plate.
        plate.open_menu(d, main_window, "File")
        d.key("n")
        dialog = d.wait_window(r"^New Document$")
        s.shot("new-document")
        d.key("Return")
        d.wait_window(r"^New Document$", gone=True)
        d.wait(lambda: "Untitled (Absolute Quantification)" in d.title(main_window), "the new document's title")
        s.step("a new document")
        grid = plate.PlateGrid(d, main_window)
        s.shot("new-plate")

        # A click in the plate, then a tab: the click must reach the tab.
        grid.click("A1")
        if not grid.selected("A1"):
            raise ScenarioFailure("a click on A1 did not select it")
        plate.click_tab(d, main_window, "Instrument")
        d.wait(lambda: plate.tab_shown(d, main_window, "Instrument"), "the Instrument tab after a click in the plate",
               10)
        s.shot("instrument-tab")
        plate.click_tab(d, main_window, "Setup")
        d.wait(lambda: plate.tab_shown(d, main_window, "Setup"), "the Setup tab again", 10)
        s.step("tabs answer after a plate click")

        # Tools > Detector Manager: a new detector, added to the plate, Done.
        manager = plate.open_detector_manager(d, main_window)
        s.shot("detector-manager")
        plate.new_detector(d, manager, "GAPDH")
        s.shot("detector-made")
        manager_list = plate.ManagerList(d, manager)
        manager_list.click_row(1)
        s.step("a row of the detector list clicked")
        plate.click_button(d, manager, "Add To Plate Document")
        plate.click_button(d, manager, "Done")
        d.wait_window(r"^Detector Manager$", gone=True, seconds=10)
        s.step("the Detector Manager answered Done after a click in its list")

        # Wells by a drag and by Shift+click.
        grid.drag("A1", "B3")
        s.shot("drag")
        for well in ("A1", "A2", "A3", "B1", "B2", "B3"):
            if not grid.selected(well):
                raise ScenarioFailure(f"the drag from A1 to B3 left {well} out")
        if grid.selected("C1") or grid.selected("A4"):
            raise ScenarioFailure("the drag from A1 to B3 took wells outside it")
        grid.click("A1")
        grid.click("C2", modifiers="shift")
        s.shot("shift-click")
        for well in ("A1", "B2", "C2", "C1"):
            if not grid.selected(well):
                raise ScenarioFailure(f"Shift+click from A1 to C2 left {well} out")
        s.step("a range of wells picked with the mouse")

        # The Well Inspector on the picked wells: Use ticked with the mouse,
        # a sample name typed.
        inspector = plate.open_well_inspector(d, main_window)
        s.shot("well-inspector")
        plate.WellInspector(d, inspector).tick_use(1)
        s.shot("use-ticked")
        plate.WellInspector(d, inspector).sample_name("liver")
        plate.WellInspector(d, inspector).close()
        d.wait_window(r"^Well Inspector$", gone=True, seconds=10)
        s.shot("plate-set-up")
        if not grid.shows_detector("A1"):
            raise ScenarioFailure("A1 shows no detector after Use was ticked in the Well Inspector")
        s.step("wells set up")

        # Save under a name of the user's.
        saved = os.path.join(program.home, "KVR Documents", "first-plate.kvr")
        plate.save_as(d, main_window, saved)
        d.wait(lambda: os.path.exists(saved), "the saved document", 20)
        d.wait(lambda: "first-plate" in d.title(main_window), "the saved document's name in the title")
        s.step("saved")

        # File > Exit: the program ends cleanly.
        plate.open_menu(d, main_window, "File")
        d.key("x")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"File > Exit ended the program with code {code}")
        log("File > Exit: exit code 0, no sanitizer report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
