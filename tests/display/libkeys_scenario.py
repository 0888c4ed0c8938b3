"""The reagent libraries by keys alone, at a real display, as a lab user who
keeps to the keyboard meets them: in the Marker Manager, Down and Up
highlight a marker and its detectors' boxes follow; Delete asks about that
marker and No keeps it; Space on a box reached by the arrows changes that
marker; Copy To Plate Document puts it on the allelic plate, and Return on
its row of the Well Inspector opens Marker Properties. The Report Settings
and Marker Manager dialogs are photographed with their underlined letters.
No mouse anywhere; the screenshots are looked at.

    libkeys_scenario.py BINDIR"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# Four detectors, two of each reporter, and two markers of them.
DETECTORS = ("5\t4\r\n"
             "D1\tFAM\t(none)\t255\t\t\t\t\r\n"
             "D2\tFAM\t(none)\t65280\t\t\t\t\r\n"
             "D3\tVIC\t(none)\t16711680\t\t\t\t\r\n"
             "D4\tVIC\t(none)\t8421504\t\t\t\t\r\n")
MARKERS = "4\t2\r\nSNP1\tD1\tD3\r\nSNP2\tD2\tD4\r\n"

# The Marker Manager's grid: the centre of detector row 1's Use box, from
# the dialog's top left, and the rows' height.
MM_USE_BOX = (243, 40)
MM_ROW_H = 20
# The Well Inspector's grid: a point of row 1's Use cell beside its box.
WI_USE_CELL = (10, 88)


def dark(d, x, y, half=4):
    """Dark pixels in the square around (x, y): a box's tick."""
    _, _, rows = d.screen()
    count = 0
    for yy in range(y - half, y + half + 1):
        for xx in range(x - half, x + half + 1):
            r, g, b = rows[yy][xx * 3:xx * 3 + 3]
            count += r + g + b < 300
    return count


def ticks(d, window):
    """The Use boxes of the Marker Manager's four rows, "1" ticked."""
    out = ""
    for row in range(4):
        x, y = plate.at(d, window, MM_USE_BOX[0], MM_USE_BOX[1] + row * MM_ROW_H)
        out += "1" if dark(d, x, y) >= 4 else "0"
    return out


def current_row(d, window):
    """The Marker Manager's row whose Use cell shows the current cell's
    fill beside its box, or 0."""
    for row in range(4):
        x, y = plate.at(d, window, MM_USE_BOX[0] - 15, MM_USE_BOX[1] + row * MM_ROW_H)
        if d.pixel(x, y) != plate.WHITE:
            return row + 1
    return 0


def expect_ticks(s, d, window, wanted, what):
    try:
        d.wait(lambda: ticks(d, window) == wanted, f"the boxes to show {wanted} after {what}", 10)
    except ScenarioFailure:
        raise ScenarioFailure(f"after {what} the boxes show {ticks(d, window)}, not {wanted}")
    s.step(f"{what}: the boxes show {wanted}")


def seed_libraries(home):
    folder = os.path.join(home, "Detectors")
    os.makedirs(folder, exist_ok=True)
    for name, text in (("detectors.xxx", DETECTORS), ("markers.xxx", MARKERS)):
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)


def read_markers(home):
    with open(os.path.join(home, "Detectors", "markers.xxx"), newline="") as f:
        return f.read()


def no_box(d, what):
    """No message box stands: a refused tick would have shown one."""
    if d.windows(r"^K4Q KVR$"):
        raise ScenarioFailure(f"a message box came after {what}")


def main():
    with Scenario("libkeys") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        seed_libraries(program.home)

        # A quantification and an allelic document, each assay typed in the
        # New Document box; each one's Tools > Report Settings... photographed
        # with its letters, and left by Escape.
        for assay, keys in (("Absolute Quantification", "Ab"), ("Allelic Discrimination", "Al")):
            d.activate(main_window)
            d.key("ctrl+n")
            d.wait_window(r"^New Document$")
            time.sleep(0.5)
            d.type(keys)
            time.sleep(0.3)
            d.key("Return")
            d.wait_window(r"^New Document$", gone=True)
            d.wait(lambda: assay in d.title(main_window), f"the new {assay} document")
            s.step(f"a new {assay} document by keys")
            if keys == "Ab":
                # File > Export > Sample Setup... by their letters (E, then S):
                # the export asks whether to go on without an analysis, and No
                # ends it. Tools > Comments... by C, the dialog photographed and
                # left by Escape.
                plate.open_menu(d, main_window, "File")
                d.key("e")
                time.sleep(0.5)
                s.shot("file-export")
                d.key("s")
                d.wait_window(r"^K4Q KVR$", seconds=30)
                time.sleep(0.5)
                d.key("n")
                d.wait_window(r"^K4Q KVR$", gone=True)
                s.step("File > Export > Sample Setup... by E and S")
                plate.open_menu(d, main_window, "Tools")
                d.key("c")
                comments = d.wait_window(r"^Comments$")
                d.settle(comments)
                time.sleep(0.5)
                s.shot("comments")
                d.key("Escape")
                d.wait_window(r"^Comments$", gone=True)
                s.step("Tools > Comments... by C")
            plate.open_menu(d, main_window, "Tools")
            d.key("r")
            settings = d.wait_window(r"^Report Settings$")
            d.settle(settings)
            time.sleep(0.5)
            s.shot("report-settings-" + keys)
            d.key("Escape")
            d.wait_window(r"^Report Settings$", gone=True)

        # Tools > Marker Manager (Ctrl+M): the list has the focus, on SNP1
        # but nothing highlighted; Down, Up, Down and Up highlight SNP2,
        # SNP1, SNP2 and SNP1, and the boxes show each one's detectors (D1
        # to D4 from the top).
        d.activate(main_window)
        d.key("ctrl+m")
        markers = d.wait_window(r"^Marker Manager$")
        d.settle(markers)
        time.sleep(0.5)
        s.shot("marker-manager")
        if ticks(d, markers) != "0000":
            raise ScenarioFailure(f"the boxes show {ticks(d, markers)} with no marker highlighted")
        for key, wanted, what in (("Down", "0101", "Down to SNP2"), ("Up", "1010", "Up to SNP1"),
                                  ("Down", "0101", "Down to SNP2 again"), ("Up", "1010", "Up to SNP1 again")):
            d.key(key)
            expect_ticks(s, d, markers, wanted, what)
        s.shot("marker-manager-snp1")

        # Delete asks about SNP1, the marker on screen; No keeps it.
        d.key("alt+d")
        d.wait_window(r"^K4Q KVR$")
        time.sleep(0.5)
        s.shot("delete-question")
        d.key("n")
        d.wait_window(r"^K4Q KVR$", gone=True)
        expect_ticks(s, d, markers, "1010", "Delete answered No")

        # Tab into the grid, Ctrl+Home to D1, Down twice to D3: Space
        # unticks it; Down to D4 (the other reporter): Space ticks it. No
        # box refuses either.
        d.key("Tab")
        time.sleep(0.3)
        d.key("ctrl+Home")
        d.key("Down")
        d.key("Down")
        d.wait(lambda: current_row(d, markers) == 3, "the grid's current cell on D3", 10)
        d.key("space")
        expect_ticks(s, d, markers, "1000", "Space on D3")
        no_box(d, "Space on D3")
        d.key("Down")
        d.key("space")
        expect_ticks(s, d, markers, "1001", "Space on D4")
        no_box(d, "Space on D4")
        s.shot("marker-manager-ticked")

        # Copy To Plate Document puts SNP1 on the plate without a word; Done
        # writes the library.
        d.key("alt+c")
        time.sleep(1)
        no_box(d, "Copy To Plate Document")
        d.key("alt+o")
        d.wait_window(r"^Marker Manager$", gone=True)
        library = read_markers(program.home)
        if library != "4\t2\r\nSNP1\tD1\tD4\r\nSNP2\tD2\tD4\r\n":
            raise ScenarioFailure(f"the marker library holds {library!r}")
        s.step("Done wrote SNP1 (D1, D4) and SNP2 as it was")

        # The Well Inspector shows SNP1's row: into its grid by Tab (the
        # grid follows the name box) or by Shift+Tab (the grid last in the
        # dialog's order), Ctrl+Home to the marker's row, Return.
        if not d.windows(r"^Well Inspector$"):
            plate.open_menu(d, main_window, "View")
            d.key("w")
        inspector = d.wait_window(r"^Well Inspector$")
        d.activate(inspector)
        time.sleep(0.5)
        log(f"inspector at {d.geometry(inspector)}")
        s.shot("inspector")
        on_row1 = lambda: d.pixel(*plate.at(d, inspector, *WI_USE_CELL)) != plate.WHITE  # noqa: E731
        for keys in (("Tab",), ("shift+Tab", "shift+Tab")):
            for k in keys:
                d.key(k)
            time.sleep(0.3)
            d.key("ctrl+Home")
            time.sleep(0.5)
            if on_row1():
                break
        else:
            raise ScenarioFailure("the keys found no way into the Well Inspector's grid")
        s.shot("inspector-marker-row")
        d.key("Return")
        properties = d.wait_window(r"^Marker Properties$", seconds=20)
        d.settle(properties)
        time.sleep(0.5)
        s.shot("marker-properties")
        s.step("Return on SNP1's row opened Marker Properties")
        d.key("Escape")
        d.wait_window(r"^Marker Properties$", gone=True)

        # File > Exit: the plate changed, the save question is answered No.
        d.activate(main_window)
        plate.open_menu(d, main_window, "File")
        d.key("x")
        d.wait_window(r"^K4Q KVR$|^Orvex K4Q$", seconds=20)
        time.sleep(0.5)
        s.shot("save-question")
        d.key("n")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"the program ended with code {code}")
        log("every step by keys; exit code 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
