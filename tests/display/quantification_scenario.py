"""A lab user's first plate, at a real display: a new absolute quantification
document, a detector made in the Detector Manager and added to the plate,
wells picked with clicks and a drag, set up in the Well Inspector, saved,
run on the simulated instrument, analysed, the threshold dragged on the
amplification plot, printed to a PDF, the results exported, and File > Exit
with the save question. Everything goes through the X server; what the
program shows is read off the screen, the window list and the files it
writes.

    quantification_scenario.py BINDIR"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402


def pdf_text(path):
    r = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, timeout=60)
    return r.stdout if r.returncode == 0 else ""


def shows_cts(d, main_window):
    """The report's Ct column as it shows, once it shows text."""
    cts = plate.box_pixels(d, main_window, plate.REPORT_CT_COLUMN)
    return cts if len(set(cts)) >= 2 else None


def main():
    with Scenario("quantification") as s:
        d = s.display
        # The simulated instrument at sixty times its speed: the default
        # 40-cycle profile in about a minute.
        program = s.start(simargs=["--scale", "60"])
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

        # A run on the simulated instrument, from the Instrument tab.
        plate.run(d, main_window, 900)
        s.shot("run-ended")
        s.step("the run ended")

        # Analysis > Analyze, then the Results tab.
        plate.analyze(d, main_window)
        s.step("analysed")
        plate.click_tab(d, main_window, "Results")
        d.wait(lambda: plate.tab_shown(d, main_window, "Results"), "the Results tab after Analyze", 30)
        plate.click_results_tab(d, main_window, "Report")
        d.wait(lambda: plate.results_tab_shown(d, main_window, "Report"), "the results report", 10)
        # A busy program shows the page before it has filled it in.
        cts_before = d.wait(lambda: shows_cts(d, main_window), "the results report to show Cts for the set-up wells",
                            30)
        s.shot("results-report")
        s.step("the results report")

        # The threshold line dragged down the amplification plot.
        plate.click_results_tab(d, main_window, "Amplification Plot")
        d.wait(lambda: plate.results_tab_shown(d, main_window, "Amplification Plot"), "the amplification plot", 10)
        row = d.wait(lambda: plate.threshold_row(d, main_window), "the threshold line on the amplification plot", 20)
        s.shot("amplification-plot")
        threshold_before = plate.box_pixels(d, main_window, plate.AMP_THRESHOLD_BOX)
        target = row + 40
        d.drag(plate.at(d, main_window, plate.AMP_PLOT_COLUMN, row),
               plate.at(d, main_window, plate.AMP_PLOT_COLUMN, target), steps=10)
        d.wait(lambda: abs((plate.threshold_row(d, main_window) or row) - target) <= 3,
               f"the threshold line to follow the mouse from row {row} to {target}", 10)
        d.wait(lambda: plate.box_pixels(d, main_window, plate.AMP_THRESHOLD_BOX) != threshold_before,
               "the Threshold box to show the dragged threshold", 10)
        s.shot("threshold-dragged")
        s.step("the threshold dragged")

        # Analysed again at the new threshold with the settings' own Analyze
        # button, and the report looked at: a lower threshold is crossed
        # sooner, so every Ct it shows is another.
        d.click(*plate.at(d, main_window, *plate.AMP_ANALYZE_BUTTON))
        plate.click_results_tab(d, main_window, "Report")
        d.wait(lambda: plate.results_tab_shown(d, main_window, "Report"), "the results report again", 10)
        d.wait(lambda: shows_cts(d, main_window) not in (None, cts_before),
               "the results report to show the Cts of the dragged threshold", 30)
        s.shot("results-new-threshold")
        s.step("analysed at the new threshold")

        # File > Print to a PDF through the print dialog.
        pdf = os.path.join(s.work, "first-plate report.pdf")
        plate.print_to_pdf(d, main_window, pdf)
        d.wait(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, "the printed PDF", 60)
        text = d.wait(lambda: pdf_text(pdf), "the printed PDF to be readable", 30)
        for word in ("first-plate.kvr", "GAPDH", "liver", "Unknown", "A1", "C2"):
            if word not in text:
                raise ScenarioFailure(f"the printed report has no '{word}':\n{text[:2000]}")
        s.step("printed to a PDF")

        # File > Export > Results... to a file of the user's.
        exported = os.path.join(program.home, "KVR Documents", "first-plate results.csv")
        plate.export_results(d, main_window, exported)
        d.wait(lambda: os.path.exists(exported), "the exported results", 20)
        with open(exported, errors="replace") as f:
            lines = f.read().splitlines()
        if not lines or not lines[0].startswith("Well,Sample Name,Detector,Task,"):
            raise ScenarioFailure(f"the results export has no header: {lines[:2]}")
        wells = {line.split(",")[0]: line.split(",") for line in lines[1:]}
        # The wells the Well Inspector set up: the Shift+click's A1 to C2.
        if sorted(wells) != ["A1", "A2", "B1", "B2", "C1", "C2"]:
            raise ScenarioFailure(f"the results export lists the wells {sorted(wells)}")
        for well in sorted(wells):
            fields = wells.get(well)
            if not fields or fields[1:4] != ["liver", "GAPDH", "Unknown"]:
                raise ScenarioFailure(f"the results export's {well} is {fields}")
            # The Ct the printed report shows for the well.
            if fields[4] not in text:
                raise ScenarioFailure(f"the export's Ct {fields[4]} for {well} is not in the printed report")
        s.step("results exported")

        # File > Exit: the changed threshold is saved on the way out.
        before = os.stat(saved).st_mtime_ns
        plate.open_menu(d, main_window, "File")
        d.key("x")
        plate.answer_save_question(d, "Yes")
        # Saving over a document with run data asks once more.
        if d.wait(lambda: program.proc.poll() is not None or bool(d.windows(r"^K4Q KVR$")),
                  "the program to end or ask about overwriting", 30) and program.proc.poll() is None:
            box = d.wait_window(r"^K4Q KVR$")
            s.shot("overwrite-question")
            d.activate(box)
            d.key("Return")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"File > Exit ended the program with code {code}")
        if os.stat(saved).st_mtime_ns == before:
            raise ScenarioFailure("Yes to the save question left the document as it was")
        log("File > Exit: saved, exit code 0, no sanitizer report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
