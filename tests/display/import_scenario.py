"""File > Import Sample Setup at a real display, as a lab user meets it: a
good setup file sets up the plate without a word; a copy whose Task column
was deleted in a spreadsheet is refused with a box that names the column,
and the plate shows what it showed; a file with hundreds of lines for a
well the plate does not have is read with one box that counts them, and
the rest of their list opens in the box's scrolling details; a file whose
plate size is none and whose task word is none is read with one box that
names both and what replaced them. File > Exit
then asks to save the changed plate. Driven through the X server only;
the screenshots are looked at.

    import_scenario.py BINDIR"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

HEAD = ("*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n"
        "*** Number of Detectors\t1\r\n"
        "Detector\tReporter\tQuencher\tDescription\tComments\tSequence\r\nGAPDH\tFAM\t\t\t\t\r\n")
WELL_HEADER = "Well\tSample Name" + "\tDetector\tTask\tQuantity" * 4 + "\r\n"
# Wells A1 to A4 set up, the rest named empty.
GOOD = HEAD + WELL_HEADER + "".join(
    f"{n}\tS{n}\tGAPDH\tUNKN\t\r\n" if n <= 4 else f"{n}\t\r\n" for n in range(1, 97))
# The Task column of the first group deleted, header and lines alike.
NO_TASK = HEAD + WELL_HEADER.replace("\tDetector\tTask\tQuantity", "\tDetector\tQuantity", 1) + "".join(
    f"{n}\tS{n}\tGAPDH\t\r\n" for n in range(1, 5))
# Well A1 again, then 500 lines for a well 97.
MANY = HEAD + WELL_HEADER + "1\tS1\tGAPDH\tUNKN\t\r\n" + "97\tS\tGAPDH\tUNKN\t\r\n" * 500
# A plate size of no plate and a task word of no task: read, both said.
ODD = HEAD.replace("Plate Size\t96", "Plate Size\t-5") + WELL_HEADER + "".join(
    f"{n}\tS{n}\tGAPDH\tBOGUS\t\r\n" for n in range(1, 4))


def import_file(d, main_window, path):
    """Ctrl+I, the whole path typed as the file's name."""
    d.activate(main_window)
    d.key("ctrl+i")
    d.wait_window(r"^Import Sample Setup$", seconds=30)
    time.sleep(0.3)
    d.type(path)
    plate.return_until_gone(d, r"^Import Sample Setup$")


def plate_shows(d, grid, wells):
    """Whether exactly these of A1 to A6 show a detector."""
    return all(grid.shows_detector(w) == (w in wells) for w in ("A1", "A2", "A3", "A4", "A5", "A6"))


def main():
    with Scenario("import") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        plate.new_document(d, main_window)
        grid = plate.PlateGrid(d, main_window)
        s.step("a new document")
        files = {}
        for name, text in (("good", GOOD), ("no-task", NO_TASK), ("many", MANY), ("odd", ODD)):
            files[name] = os.path.join(program.home, name + ".txt")
            with open(files[name], "w", newline="") as f:
                f.write(text)

        # A good file: the plate set up, no box.
        import_file(d, main_window, files["good"])
        d.wait(lambda: plate_shows(d, grid, {"A1", "A2", "A3", "A4"}), "the good file's wells on the plate", 20)
        time.sleep(1)
        if d.windows(r"^K4Q KVR$"):
            raise ScenarioFailure("a good setup file brought a box")
        s.shot("good-file")
        s.step("the good file imported")

        # The file without its Task column: refused, the plate as it was.
        import_file(d, main_window, files["no-task"])
        box = d.wait_window(r"^K4Q KVR$", seconds=20)
        d.settle(box)
        s.shot("no-task-refused")
        d.key("Return")
        d.wait_window(r"^K4Q KVR$", gone=True, seconds=10)
        time.sleep(0.5)
        if not plate_shows(d, grid, {"A1", "A2", "A3", "A4"}):
            raise ScenarioFailure("the refused file changed the plate")
        s.shot("plate-kept")
        s.step("the damaged file refused, the plate kept")

        # Hundreds of lines left out: one box; its details open and scroll.
        import_file(d, main_window, files["many"])
        box = d.wait_window(r"^K4Q KVR$", seconds=20)
        d.settle(box)
        _, _, bw, bh = d.geometry(box)
        s.shot("many-lines")
        # The box's buttons keep the keyboard: Tab from OK reaches the
        # details button, and Space opens the scrolling text.
        d.key("Tab")
        d.key("space")
        time.sleep(1)
        d.settle(box)
        _, _, bw2, bh2 = d.geometry(box)
        if bh2 <= bh:
            raise ScenarioFailure("the box's details did not open")
        s.shot("many-lines-details")
        log(f"the box: {bw}x{bh}, with its details {bw2}x{bh2}")
        d.key("Escape")
        d.wait_window(r"^K4Q KVR$", gone=True, seconds=10)
        d.wait(lambda: plate_shows(d, grid, {"A1"}), "the file's one good well on the plate", 20)
        s.shot("many-lines-imported")
        s.step("the lines left out were said")

        # What the file held that did not stand: one box says it, and the
        # wells are set up with the task that replaced the word.
        import_file(d, main_window, files["odd"])
        box = d.wait_window(r"^K4Q KVR$", seconds=20)
        d.settle(box)
        d.move(5, 1000)  # the pointer off the box's text
        s.shot("odd-values-said")
        d.key("Return")
        d.wait_window(r"^K4Q KVR$", gone=True, seconds=10)
        d.wait(lambda: plate_shows(d, grid, {"A1", "A2", "A3"}), "the odd file's wells on the plate", 20)
        s.shot("odd-values-imported")
        s.step("the replaced values were said")

        # The plate changed: File > Exit asks to save it.
        plate.open_menu(d, main_window, "File")
        d.key("x")
        plate.answer_save_question(d, "No")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"the program ended with code {code}")
        log("import: exit code 0, no sanitizer report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
