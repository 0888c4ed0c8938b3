"""Leaving the program at a real display with the documents a user has
open: File > Exit, the window's close box (Alt+F4 through the window
manager) and the end of the session (SIGTERM) while a modal dialog or a
file dialog is open, every save question answered by mouse. A document
only made (File > New, OK) is not asked about; one the user changed is.
Each way ends with exit code 0 and no sanitizer report; a Cancel keeps the
program and its documents.

    exit_scenario.py BINDIR"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# What is open (each document made, and changed when marked so), how the
# user leaves, and the answers to the questions.
CASES = [
    {"name": "nothing-open", "documents": [], "leave": "exit", "answers": []},
    {"name": "one-untitled", "documents": ["Absolute Quantification"], "leave": "exit", "answers": []},
    {"name": "quantification-and-allelic", "documents": ["Absolute Quantification", "Allelic Discrimination changed"],
     "leave": "exit", "answers": ["No"]},
    {"name": "cancel-then-exit", "documents": ["Absolute Quantification changed", "Plus/Minus changed"],
     "leave": "exit", "answers": ["Cancel"], "then": ["No", "No"]},
    {"name": "close-box", "documents": ["Allelic Discrimination changed"], "leave": "close-box", "answers": ["No"]},
    # The session ends under a dialog: the dialog goes as Cancel would, then
    # the questions File > Exit asks.
    {"name": "sigterm-in-detector-manager", "documents": ["Absolute Quantification changed"],
     "leave": "sigterm-manager", "answers": ["No"]},
    {"name": "sigterm-in-file-dialog", "documents": ["Absolute Quantification changed"],
     "leave": "sigterm-file-dialog", "answers": ["No"]},
]


def change(d, main_window):
    """A sample name typed for well A1 in the Well Inspector."""
    plate.PlateGrid(d, main_window).click("A1")
    inspector = plate.open_well_inspector(d, main_window)
    plate.WellInspector(d, inspector).sample_name("changed")
    # View > Well Inspector again hides it (its Close button moves in the
    # allelic document's marker mode).
    plate.open_menu(d, main_window, "View")
    d.key("w")
    d.wait_window(r"^Well Inspector$", gone=True, seconds=10)


def leave(d, main_window, how, program):
    if how == "exit":
        plate.open_menu(d, main_window, "File")
        d.key("x")
    elif how == "close-box":
        d.activate(main_window)
        d.key("alt+F4")
    else:
        if how == "sigterm-manager":
            dialog = plate.open_detector_manager(d, main_window)
        else:
            plate.open_menu(d, main_window, "File")
            d.key("o")
            dialog = d.wait_window(r"^Open$")
        os.kill(program.pid, signal.SIGTERM)
        d.wait(lambda: dialog not in d.windows(), "the dialog to go on SIGTERM", 30)
        program.check_alive()


def run_case(case):
    with Scenario("exit-" + case["name"]) as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        for document in case["documents"]:
            assay = document.removesuffix(" changed")
            plate.new_document(d, main_window, assay)
            s.step(f"a new {assay} document")
            if document.endswith(" changed"):
                change(d, main_window)
                s.step(f"the {assay} document changed")
        s.shot("open")
        leave(d, main_window, case["leave"], program)
        for answer in case["answers"]:
            plate.answer_save_question(d, answer)
        if not case["answers"] and "then" not in case:
            # Nothing changed: the program ends without a question.
            d.wait(lambda: program.proc.poll() is not None or bool(d.windows(r"^K4Q KVR$")),
                   "the program to end", 60)
            if program.proc.poll() is None:
                s.shot("question")
                raise ScenarioFailure(f"{case['name']}: a save question for a document nobody changed")
        if "then" in case:
            s.step("the program stays after Cancel")
            if not d.title(main_window).startswith("Orvex K4Q - "):
                raise ScenarioFailure("Cancel on the save question closed the documents")
            leave(d, main_window, case["leave"], program)
            for answer in case["then"]:
                plate.answer_save_question(d, answer)
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"{case['name']}: the program ended with code {code}")
        log(f"{case['name']}: exit code 0, no sanitizer report")


def main():
    for case in CASES:
        run_case(case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
