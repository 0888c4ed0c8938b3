"""Where the first windows open, at a real display with a window manager, on
fresh settings: the main window's frame, title bar and all, is on the
screen at the first start and again after Maximize and Restore; the main
window is large enough for the Instrument tab's run panel (its right
column, Disconnect and the step's time, inside the window), and the Well
Inspector opens inside the main window's document area, under its menu and
tool bars, not over them at the screen's corner. On a screen of 800 x 600
the frame is on the screen too, and the run panel is reached with the
document window's scroll bar. Driven through the X server only.

    geometry_scenario.py BINDIR"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# The run panel under the Instrument tab: the right edge of its status
# column (the "Temperature" and "Cycle" boxes' frames), from the main
# window's left, and a row through each box, from its top.
RUN_PANEL_RIGHT = 880
RUN_PANEL_ROWS = (255, 330)
# The main window's menu and tool bars: the height they take at its top.
BARS_HEIGHT = 56


def frame(d, window):
    """The window manager's frame around the window, title bar and borders:
    x, y, width, height on the screen."""
    out = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=d.env, capture_output=True,
                         text=True).stdout
    _, _, values = out.partition("=")
    extents = [int(v) for v in values.strip().replace(" ", "").split(",") if v.isdigit()]
    if len(extents) != 4:
        raise ScenarioFailure(f"no frame extents: {out.strip()}")
    left, right, top, bottom = extents
    x, y, w, h = d.geometry(window)
    return x - left, y - top, w + left + right, h + top + bottom


def frame_top(d, window):
    return frame(d, window)[1]


def on_screen(d, window):
    x, y, w, h = frame(d, window)
    return x >= 0 and y >= 0 and x + w <= d.size[0] and y + h <= d.size[1]


def frame_on_screen(d, window, when):
    """Fails unless the whole frame of the window lies on the screen, once
    the program has had the time to fit it there: it knows the frame's size
    only after the window manager has put it around the window, later than
    the window first shows on a slow machine."""
    try:
        d.wait(lambda: on_screen(d, window), f"{when}: the main window's frame to be fitted on the screen", 10)
    except ScenarioFailure:
        pass
    x, y, w, h = frame(d, window)
    log(f"{when}: the main window's frame {w}x{h} at {x},{y} on {d.size[0]}x{d.size[1]}")
    if x < 0 or y < 0 or x + w > d.size[0] or y + h > d.size[1]:
        raise ScenarioFailure(f"{when}: the main window's frame {w}x{h} at {x},{y} is not all on the "
                              f"{d.size[0]}x{d.size[1]} screen")


def maximize_and_restore(s, d, main_window):
    """A double click on the title bar maximises the window, another one
    restores it, as the window manager has it."""
    before = d.geometry(main_window)
    x, y, w, _ = frame(d, main_window)
    d.click(x + w // 2, y + 8, repeat=2)
    d.wait(lambda: d.geometry(main_window) != before, "the main window to maximise", 10)
    d.settle(main_window)
    maximised = d.geometry(main_window)
    x, y, w, _ = frame(d, main_window)
    d.click(x + w // 2, y + 8, repeat=2)
    d.wait(lambda: d.geometry(main_window) != maximised, "the main window to be restored", 10)
    d.settle(main_window)
    s.shot("restored")
    frame_on_screen(d, main_window, "after Restore")


def frame_column(d, main_window, y, margin=3):
    """The rightmost column of a box frame on the row, from the window's
    left, looking from margin inside its right edge; None when the row
    holds none."""
    x0, y0, w, _ = d.geometry(main_window)
    background = d.pixel(x0 + w - margin, y0 + y)
    for dx in range(w - margin - 1, 0, -1):
        r, g, b = d.pixel(x0 + dx, y0 + y)
        if abs(r - background[0]) + abs(g - background[1]) + abs(b - background[2]) > 24:
            return dx
    return None


def main():
    with Scenario("geometry") as s:
        d = s.display
        s.start()
        main_window = s.main_window()
        mx, my, mw, mh = d.geometry(main_window)
        log(f"the first main window: {mw}x{mh} at {mx},{my} on {d.size[0]}x{d.size[1]}")
        s.shot("first-window")
        frame_on_screen(d, main_window, "the first start")
        maximize_and_restore(s, d, main_window)
        mx, my, mw, mh = d.geometry(main_window)
        if mw < RUN_PANEL_RIGHT + 20:
            raise ScenarioFailure(f"the first main window is {mw} wide: the run panel needs {RUN_PANEL_RIGHT + 20}")

        plate.new_document(d, main_window)
        s.step("a new document")
        plate.click_tab(d, main_window, "Instrument")
        d.wait(lambda: plate.tab_shown(d, main_window, "Instrument"), "the Instrument tab", 10)
        time.sleep(0.5)
        s.shot("instrument-tab")
        for y in RUN_PANEL_ROWS:
            right = frame_column(d, main_window, y)
            log(f"row {y}: the run panel ends at {right}")
            if right is None or right >= mw - 8:
                raise ScenarioFailure(f"the run panel's right column is cut off at the window's edge (row {y})")
        s.step("the run panel whole")

        plate.click_tab(d, main_window, "Setup")
        d.wait(lambda: plate.tab_shown(d, main_window, "Setup"), "the Setup tab", 10)
        inspector = plate.open_well_inspector(d, main_window)
        mx, my, mw, mh = d.geometry(main_window)
        # Its frame, title bar and all, stands below the main window's bars,
        # once the program has placed it: on a busy machine the window can be
        # mapped where the window manager puts a new window before the place
        # the program gives it arrives.
        try:
            d.wait(lambda: frame_top(d, inspector) >= my + BARS_HEIGHT, "the Well Inspector under the bars", 10)
        except ScenarioFailure:
            pass
        ix, iy, iw, ih = d.geometry(inspector)
        log(f"the Well Inspector: {iw}x{ih} at {ix},{iy}; the main window at {mx},{my}")
        s.shot("well-inspector")
        top = frame_top(d, inspector)
        log(f"the Well Inspector's frame begins at {top}")
        if top < my + BARS_HEIGHT:
            raise ScenarioFailure(f"the Well Inspector at {ix},{top} lies over the main window's menu or tool bar")
        if ix < mx or ix + iw > mx + mw:
            raise ScenarioFailure(f"the Well Inspector at {ix},{iy} stands outside the main window")
        s.step("the Well Inspector under the bars")
        kept_places(s, d, main_window, inspector)

    small_screen()


def drag_title(d, window, dx, dy):
    """The window dragged by its title bar, as a user moves it; its frame
    once the window manager has it at the new place."""
    x, y, w, _ = frame(d, window)
    before = d.geometry(window)
    d.drag((x + w // 2, y + 8), (x + w // 2 + dx, y + 8 + dy), steps=12)
    d.wait(lambda: d.geometry(window) != before, "the dragged window to move", 10)
    d.settle(window)
    return frame(d, window)


def reopen_inspector(d, main_window, how):
    """The Well Inspector closed with its Close button, then its document
    closed and a new one made, and the inspector shown again."""
    inspector = d.wait_window(r"^Well Inspector$")
    plate.WellInspector(d, inspector).close()
    if how == "document":
        plate.open_menu(d, main_window, "File")
        d.key("c")
        d.wait(lambda: "Absolute Quantification" not in d.title(main_window), "the document to close")
        plate.new_document(d, main_window)
    plate.click_tab(d, main_window, "Setup")
    d.wait(lambda: plate.tab_shown(d, main_window, "Setup"), "the Setup tab", 10)
    return plate.open_well_inspector(d, main_window)


def kept_places(s, d, main_window, inspector):
    """The Well Inspector moved, then closed and shown again with a new
    document, and again after the program was ended and started again:
    each time its frame where and as large as it was left, to the pixel;
    the main window too after the new start."""
    left = drag_title(d, inspector, -230, 140)
    log(f"the Well Inspector moved: its frame {left[2]}x{left[3]} at {left[0]},{left[1]}")
    main_left = frame(d, main_window)
    for attempt, how in enumerate(("document", "document", "program"), 1):
        if how == "program":
            inspector = d.wait_window(r"^Well Inspector$")
            plate.WellInspector(d, inspector).close()
            plate.open_menu(d, main_window, "File")
            d.key("x")
            code = s.program.wait_exit(60)
            if code != 0:
                raise ScenarioFailure(f"File > Exit ended the program with code {code}")
            s.start()
            main_window = s.main_window()
            d.wait(lambda: frame(d, main_window) == main_left,
                   f"the main window's frame back at {main_left} (it is at {frame(d, main_window)})", 10)
            plate.new_document(d, main_window)
            plate.click_tab(d, main_window, "Setup")
            d.wait(lambda: plate.tab_shown(d, main_window, "Setup"), "the Setup tab", 10)
            inspector = plate.open_well_inspector(d, main_window)
        else:
            inspector = reopen_inspector(d, main_window, how)
        # The window manager may give the frame its size a moment after it
        # maps the window: the place is read once it holds.
        try:
            d.wait(lambda: frame(d, inspector) == left, "the Well Inspector's frame to be where it was left", 5)
        except ScenarioFailure:
            pass
        now = frame(d, inspector)
        s.shot(f"well-inspector-reopened-{attempt}")
        log(f"the Well Inspector reopened ({how}, {attempt}): its frame {now[2]}x{now[3]} at {now[0]},{now[1]}")
        if now != left:
            raise ScenarioFailure(f"the Well Inspector reopened ({how}, time {attempt}) with its frame "
                                  f"{now[2]}x{now[3]} at {now[0]},{now[1]}, left {left[2]}x{left[3]} at "
                                  f"{left[0]},{left[1]}")
    s.step("the Well Inspector and the main window reopen where they were left")
    plate.WellInspector(d, inspector).close()


def small_screen():
    """800 x 600: the frame on the screen, and the run panel's right column
    reached with the document window's scroll bar."""
    with Scenario("geometry", size=(800, 600), subfolder="800x600") as s:
        d = s.display
        s.start()
        main_window = s.main_window()
        s.shot("first-window")
        frame_on_screen(d, main_window, "the first start at 800x600")
        plate.new_document(d, main_window)
        plate.click_tab(d, main_window, "Instrument")
        d.wait(lambda: plate.tab_shown(d, main_window, "Instrument"), "the Instrument tab", 10)
        time.sleep(0.5)
        s.shot("instrument-tab")
        mx, my, mw, mh = d.geometry(main_window)
        # The scroll bar along the document window's bottom, above the
        # status bar: its right arrow, pressed until the end.
        arrow = (mx + mw - 28, my + mh - 30)
        d.press(*arrow)
        time.sleep(2)
        d.release(*arrow)
        time.sleep(0.5)
        s.shot("instrument-tab-scrolled")
        # Left of the vertical scroll bar at the window's right edge.
        for y in RUN_PANEL_ROWS:
            right = frame_column(d, main_window, y, margin=24)
            log(f"row {y}: the run panel ends at {right} of {mw}")
            if right is None or right >= mw - 24 or right < mw - 120:
                raise ScenarioFailure(f"the run panel's right column is out of reach at 800x600 (row {y})")
        s.step("the run panel reached")


if __name__ == "__main__":
    main()
