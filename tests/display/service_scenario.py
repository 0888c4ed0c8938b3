"""The instrument's own checks on the simulated instrument, at a real
display: Instrument > Function-Test, All Tests, every test reads "Pass";
Instrument > Calibrate, Snapshot, the simulated plate shows in the viewer
and the pixel readout follows the mouse over it. Driven through the X
server only; what the dialogs say is read from the screen.

    service_scenario.py BINDIR"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# The dialogs' sizes and places in their own dialog units; a window's
# pixels per unit follow from its size on the screen.
FUNCTION_TEST = {"size": (300, 172), "All Tests": (38, 137), "OK": (213, 158),
                 # The "Pass/fail" heading and the six result fields under it.
                 "heading": (75, 7, 37, 8), "results": [(75, 21 + 18 * i, 37, 8) for i in range(6)]}
ROI_INSPECTOR = {"size": (480, 262), "viewer": (7, 7, 320, 240), "readout": (62, 250, 58, 8),
                 "Snapshot": (367, 100), "Done": (448, 253)}


def scale(d, window, layout):
    _, _, w, h = d.geometry(window)
    return w / layout["size"][0], h / layout["size"][1]


def point(d, window, layout, du):
    sx, sy = scale(d, window, layout)
    return plate.at(d, window, round(du[0] * sx), round(du[1] * sy))


def box(d, window, layout, du):
    """A box in dialog units as x, y, w, h on the screen, a pixel wider each
    way for the rounding of the units."""
    sx, sy = scale(d, window, layout)
    x, y, _, _ = d.geometry(window)
    return (x + int(du[0] * sx) - 1, y + int(du[1] * sy) - 1, int(du[2] * sx) + 3, int(du[3] * sy) + 3)


def ink(d, screen_box):
    """The dark pixels of a box, trimmed to where there are any: a tuple of
    rows of 0 and 1, empty when the box shows no text."""
    _, _, rows = d.screen()
    x, y, w, h = screen_box
    mask = []
    for yy in range(y, y + h):
        line = rows[yy]
        mask.append(tuple(1 if sum(line[xx * 3:xx * 3 + 3]) < 3 * 110 else 0 for xx in range(x, x + w)))
    return trim(mask)


def trim(mask):
    used_rows = [i for i, r in enumerate(mask) if any(r)]
    if not used_rows:
        return ()
    used_cols = [c for c in range(len(mask[0])) if any(r[c] for r in mask)]
    return tuple(r[used_cols[0]:used_cols[-1] + 1] for r in mask[used_rows[0]:used_rows[-1] + 1])


def reads_pass(result, heading):
    """A result field reads "Pass" when its text is the heading's first
    word, glyph for glyph: the heading "Pass/fail" is drawn in the same
    face from the same left edge."""
    if not result:
        return False
    width = len(result[0])
    return trim(tuple(r[:width] for r in heading)) == result


def function_test(s, main_window):
    d = s.display
    plate.open_menu(d, main_window, "Instrument")
    d.key("u")
    dialog = d.wait_window(r"^Function Test$", seconds=30)
    heading = ink(d, box(d, dialog, FUNCTION_TEST, FUNCTION_TEST["heading"]))
    if not heading:
        raise ScenarioFailure("the Function Test dialog shows no Pass/fail heading")
    d.click(*point(d, dialog, FUNCTION_TEST, FUNCTION_TEST["All Tests"]))
    results = FUNCTION_TEST["results"]
    # The motion tests take half a second a move: the last result comes
    # after some seconds.
    d.wait(lambda: ink(d, box(d, dialog, FUNCTION_TEST, results[-1])), "the thermal cycler's result", 120)
    s.shot("function-test")
    s.step("All Tests done")
    names = ["USB", "CCD", "Filter Wheel", "Shutter", "Lamp", "Thermal Cycler"]
    failed = [n for n, r in zip(names, results) if not reads_pass(ink(d, box(d, dialog, FUNCTION_TEST, r)), heading)]
    if failed:
        raise ScenarioFailure("Function Test: not Pass: " + ", ".join(failed))
    log("Function Test: all six tests read Pass")
    d.click(*point(d, dialog, FUNCTION_TEST, FUNCTION_TEST["OK"]))
    d.wait_window(r"^Function Test$", gone=True, seconds=20)


def luminance(pixel):
    return sum(pixel) // 3


def calibrate_snapshot(s, main_window):
    d = s.display
    plate.open_menu(d, main_window, "Instrument")
    d.key("c")
    dialog = d.wait_window(r"^ROI Inspector$", seconds=30)
    viewer = box(d, dialog, ROI_INSPECTOR, ROI_INSPECTOR["viewer"])
    readout = box(d, dialog, ROI_INSPECTOR, ROI_INSPECTOR["readout"])
    # The dialog readies lamp and shutter a second each under a busy pointer.
    time.sleep(2.5)
    d.click(*point(d, dialog, ROI_INSPECTOR, ROI_INSPECTOR["Snapshot"]))

    vx, vy, vw, vh = viewer
    inner = range(vy + 8, vy + vh - 8, 3), range(vx + 8, vx + vw - 8, 3)

    def image_shown():
        _, _, rows = d.screen()
        values = [luminance(rows[y][x * 3:x * 3 + 3]) for y in inner[0] for x in inner[1]]
        bright = sum(1 for v in values if v > 160)
        dark = sum(1 for v in values if v < 60)
        return bright > len(values) // 50 and dark > len(values) // 10

    d.wait(image_shown, "the snapshot in the viewer: bright wells on a dark plate", 30)
    s.step("the snapshot is shown")
    _, _, rows = d.screen()
    spots = sorted(((luminance(rows[y][x * 3:x * 3 + 3]), x, y) for y in inner[0] for x in inner[1]), reverse=True)
    brightest, darkest = spots[0], spots[-1]
    d.move(brightest[1], brightest[2])
    d.wait(lambda: ink(d, readout), "a pixel readout over a well", 10)
    on_spot = ink(d, readout)
    s.shot("calibrate-snapshot")
    d.move(darkest[1], darkest[2])
    d.wait(lambda: ink(d, readout) and ink(d, readout) != on_spot, "the readout to follow the mouse off the well", 10)
    log("Calibrate > Snapshot: the plate shows, the readout follows the mouse")
    d.click(*point(d, dialog, ROI_INSPECTOR, ROI_INSPECTOR["Done"]))
    d.wait_window(r"^ROI Inspector$", gone=True, seconds=20)


def main():
    with Scenario("service") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        plate.new_document(d, main_window)
        s.step("a new document on the simulated instrument")
        function_test(s, main_window)
        calibrate_snapshot(s, main_window)
        # The service dialogs change nothing in the document: it closes
        # without a save question.
        plate.open_menu(d, main_window, "File")
        d.key("x")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"the program ended with code {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
