"""Closing a document window while its plate runs, at a real display: the
document window's own close box answered No keeps the window, its panel
and its run, which goes on taking readings; so does No to Ctrl+F4, to
File > Exit, to the main window's close and to the end of the session
(SIGTERM), each of which asks about the run. Stop then ends the run, and
the file holds every reading the run took. Ctrl+F4 and Ctrl+W on an idle
document that was changed ask to save it.

    runclose_scenario.py BINDIR"""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log, wrapper  # noqa: E402
import plate  # noqa: E402
import profile_scenario as profile  # noqa: E402

# The document window is maximised: its close box and its system menu's
# icon are at the ends of the main window's menu bar.
CHILD_CLOSE_BOX = (-12, 8)
# The close question's No, from the box's bottom right.
CLOSE_QUESTION_NO = (-52, -24)
# Twenty times the cycler's speed: a reading every few seconds, and the
# run's forty cycles long enough to be stopped before their end. A program
# slowed many times (under valgrind) takes as long for each step of the
# scenario: its cycler runs slower in step.
SIM_SCALE = "2" if wrapper() else "20"
# The readings the run goes on to take after the No before it is stopped.
READINGS_AFTER_NO = 4


def file_exit(d, main_window, program):
    plate.open_menu(d, main_window, "File")
    d.key("x")


def main_close_box(d, main_window, program):
    d.activate(main_window)
    d.key("alt+F4")  # the window manager's close of the main window


def session_end(d, main_window, program):
    os.kill(program.pid, signal.SIGTERM)


LEAVE_WAYS = [("File > Exit", file_exit), ("the main window's close", main_close_box), ("SIGTERM", session_end)]


def readings_taken(program):
    """The number of the last reading the instrument took, from its log."""
    taken = re.findall(r"PCR Reading\((\d+)\) taken", profile.info_log(program))
    return int(taken[-1]) if taken else 0


def answer_close_question(s, d, label):
    """The run question of a close: a warning box, answered No."""
    box = d.wait_window(r"^K4Q KVR$", seconds=30)
    time.sleep(0.3)
    s.shot(label)
    if not profile.warning_sign(d, box):
        raise ScenarioFailure(f"{label}: the box shows no warning sign, not the run question")
    d.click(*plate.at(d, box, *CLOSE_QUESTION_NO))
    d.wait(lambda: box not in d.windows(), "the run question to close", 10)


def check_kept(s, d, main_window, program, title, label):
    """After a No: the same document in the same window, still running."""
    s.step(label)
    if d.title(main_window) != title:
        raise ScenarioFailure(f"{label}: the main window's title went from '{title}' to '{d.title(main_window)}'")
    if not plate.stop_enabled(d, main_window):
        raise ScenarioFailure(f"{label}: the run panel's Stop is greyed: the run or its panel went")
    before = readings_taken(program)
    d.wait(lambda: readings_taken(program) > before, f"{label}: the run to take its next reading", 60)
    program.check_alive()


def close_running(s, d, main_window, program):
    """A run started, its window closed by its close box and by Ctrl+F4, No
    to each question, Stop; the file holds every reading."""
    saved = profile.set_up_plate(s, d, main_window, program, "kept-run")
    title = d.title(main_window)
    plate.click_tab(d, main_window, "Instrument")
    d.wait(lambda: plate.tab_shown(d, main_window, "Instrument"), "the Instrument tab", 10)
    d.click(*plate.at(d, main_window, *plate.RUN_PANEL["Start"]))
    d.wait(lambda: plate.stop_enabled(d, main_window), "the run to start", 60)
    d.wait(lambda: readings_taken(program) >= 2, "the run's second reading", 120)
    s.shot("running")
    s.step("the run started")

    d.click(*plate.at(d, main_window, *CHILD_CLOSE_BOX))
    answer_close_question(s, d, "close-box-question")
    check_kept(s, d, main_window, program, title, "No to the close box's question")
    after_no = readings_taken(program)
    d.wait(lambda: readings_taken(program) >= after_no + READINGS_AFTER_NO,
           f"{READINGS_AFTER_NO} more readings after the No", 120)
    s.shot("run-goes-on")

    d.activate(main_window)
    d.key("ctrl+F4")
    answer_close_question(s, d, "ctrl-f4-question")
    check_kept(s, d, main_window, program, title, "No to Ctrl+F4's question")

    # Leaving the program asks about the run; No keeps all of it.
    for how, leave in LEAVE_WAYS:
        leave(d, main_window, program)
        answer_close_question(s, d, how.replace(" ", "-").replace(">", "") + "-question")
        check_kept(s, d, main_window, program, title, f"No to the question of {how}")

    running = plate.box_pixels(d, main_window, plate.STATUS_PANE)
    d.click(*plate.at(d, main_window, *plate.RUN_PANEL["Stop"]))
    box = d.wait_window(r"^K4Q KVR$", seconds=30)
    s.shot("stop-question")
    d.activate(box)
    d.key("Return")  # Yes, the default: "Stop the run? Data collection may be incomplete."
    # The pointer off the Stop button, whose dark caption it would be taken for.
    d.move(*plate.at(d, main_window, *plate.RUN_PANEL["Start"]))
    d.wait(lambda: not plate.stop_enabled(d, main_window), "the run to stop", 60)
    d.wait(lambda: plate.box_pixels(d, main_window, plate.STATUS_PANE) != running, "the status bar to leave the run",
           120)
    s.shot("stopped")
    s.step("the run stopped")
    taken = readings_taken(program)
    frames = d.wait(lambda: len(profile.read_frames(saved)) == taken and profile.read_frames(saved),
                    f"the document's file to hold the run's {taken} readings", 30)
    cycles = [f[4] for f in frames]
    if cycles != list(range(1, taken + 1)):
        raise ScenarioFailure(f"the file's readings are of the cycles {cycles}, not 1 to {taken}")
    profile.check_temperature_log(program, taken)
    if d.title(main_window) != title:
        raise ScenarioFailure(f"after the run the main window shows '{d.title(main_window)}'")
    log(f"the run kept through every close answered No: {taken} readings in the file")


def ctrl_f4_idle(s, d, main_window, other_title):
    """Ctrl+F4 and Ctrl+W on a changed document that is not running: the
    save question each time; Cancel keeps the document, No closes it and
    the other document's window comes forward."""
    plate.new_document(d, main_window, "Absolute Quantification")
    title = d.title(main_window)
    plate.PlateGrid(d, main_window).click("A1")
    inspector = plate.open_well_inspector(d, main_window)
    plate.WellInspector(d, inspector).sample_name("changed")
    plate.WellInspector(d, inspector).close()
    s.step("a new document changed")
    for key, answer in (("ctrl+F4", "Cancel"), ("ctrl+w", "Cancel"), ("ctrl+F4", "No")):
        d.activate(main_window)
        d.key(key)
        plate.answer_save_question(d, answer)
        s.step(f"{key}: the save question answered {answer}")
        if answer == "Cancel" and d.title(main_window) != title:
            raise ScenarioFailure(f"Cancel to {key}'s save question left '{d.title(main_window)}'")
    d.wait(lambda: d.title(main_window) == other_title, "the other document's window after No", 20)
    s.shot("closed-by-key")


def main():
    with Scenario("runclose") as s:
        d = s.display
        program = s.start(simargs=["--scale", SIM_SCALE])
        main_window = s.main_window()
        close_running(s, d, main_window, program)
        ctrl_f4_idle(s, d, main_window, d.title(main_window))
        plate.open_menu(d, main_window, "File")
        d.key("x")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"File > Exit ended the program with code {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
