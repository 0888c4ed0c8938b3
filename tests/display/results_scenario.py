"""A plate with a standard, unknowns and a no-template control, set up and read
back at a real display: in the Well Inspector a task chosen from the Task
list for one well, then other wells picked on the plate, each showing its
own task in the list's cell, and none of them given the chosen one; the
plate then run with the Dissociation Protocol on the simulated instrument,
analysed, and its wells picked one at a time on the Dissociation page, the
graph showing each well's curves as soon as it is picked. Everything goes
through the X server; what is checked is read off the screen.

    results_scenario.py BINDIR"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# In the Well Inspector, from its top left: the line naming the selected
# wells, and the first detector row's Task and Quantity cells (where a
# click opens the task list, or puts the caret), and the box the task
# list's closed look fills.
INSPECTOR_WELLS = (4, 4, 250, 20)
INSPECTOR_TASK = (313, 88)
INSPECTOR_TASK_BOX = (284, 79, 60, 19)
INSPECTOR_QUANTITY = (398, 88)
# Over and under the Task cell, where its open list shows: the list puts
# the current task over the cell, so it reaches up, down or both.
INSPECTOR_OVER_TASK = (284, 38, 60, 40)
INSPECTOR_UNDER_TASK = (284, 100, 60, 40)
# Somewhere in the inspector's empty rows, for the pointer to rest on: over
# the task list, it would be drawn hovered.
INSPECTOR_REST = (300, 180)
# The order of the Task list.
TASKS = ("Unknown", "Standard", "NTC")

# A well's task letter in the Setup plate, and the quantity a standard
# shows after it, from the cell's top left.
BADGE = (2, 14, 20, 22)
QUANTITY = (22, 14, 58, 22)

# The Instrument tab's Dissociation Protocol check box: its caption, and the
# inside of its box.
DISSOCIATION_CAPTION = (200, 379)
DISSOCIATION_TICK = (130, 375, 7, 9)

# The Results tab's Dissociation page: its caption's centre (the other
# pages' are in plate.RESULTS_TABS), and the inside of its graph's frame.
DISSOCIATION_TAB_X = 430
MELT_PLOT = (104, 139, 735, 402)
# The plate under the Results pages: a row of short cells under a header,
# in the Setup plate's columns.
RESULTS_PLATE_TOP, RESULTS_CELL_H = 615, 16
# How far from the cursor's lines a change must reach to be more than the
# band the cursor repaints.
CURSOR_BAND = 30


def wait_settled(d, read, what, seconds=20):
    """What read gives once it gives the same twice in a row, a moment
    apart: a page that is still painting gives a mix of before and after."""
    last = [None]

    def same():
        now = read()
        if now == last[0]:
            return True
        last[0] = now
        time.sleep(0.25)
        return False

    d.wait(same, what, seconds)
    return last[0]


# ---- the Well Inspector -------------------------------------------------------------

def task_cell(d, inspector):
    return plate.box_pixels(d, inspector, INSPECTOR_TASK_BOX)


def pick_well(d, grid, inspector, well):
    """A click on the well in the Setup plate; waits for the inspector to
    name the new selection."""
    named = plate.box_pixels(d, inspector, INSPECTOR_WELLS)
    grid.click(well)
    d.wait(lambda: plate.box_pixels(d, inspector, INSPECTOR_WELLS) != named,
           f"the Well Inspector to name {well}", 10)


def choose_task(d, inspector, task):
    """A click on the Task cell opens its list; the task picked with the
    keys. Returns the cell as it then shows the task, the pointer away."""
    around = [plate.box_pixels(d, inspector, box) for box in (INSPECTOR_OVER_TASK, INSPECTOR_UNDER_TASK)]
    d.click(*plate.at(d, inspector, *INSPECTOR_TASK))
    d.wait(lambda: [plate.box_pixels(d, inspector, box) for box in (INSPECTOR_OVER_TASK, INSPECTOR_UNDER_TASK)]
           != around, "the task list to open", 10)
    d.key("Home", *["Down"] * TASKS.index(task), "Return")
    d.move(*plate.at(d, inspector, *INSPECTOR_REST))
    return wait_settled(d, lambda: task_cell(d, inspector), f"the Task cell to show {task}")


def in_cell(d, main_window, well, box):
    col, row = plate.cell_centre(well)
    left, top = col - plate.CELL_W // 2, row - plate.CELL_H // 2
    return plate.box_pixels(d, main_window, (left + box[0], top + box[1], box[2], box[3]))


def badge(d, main_window, well):
    return in_cell(d, main_window, well, BADGE)


# ---- the Dissociation page ----------------------------------------------------------

def plot_rows(d, main_window):
    """The graph's inside as rows of RGB bytes."""
    x, y, _, _ = d.geometry(main_window)
    bx, by, bw, bh = MELT_PLOT
    _, _, rows = d.screen()
    return tuple(rows[yy][(x + bx) * 3:(x + bx + bw) * 3] for yy in range(y + by, y + by + bh))


def columns_where(rows, test):
    found = set()
    for row in rows:
        for i in range(0, len(row), 3):
            if test(row[i], row[i + 1], row[i + 2]):
                found.add(i // 3)
    return found


def cursor_columns(rows):
    """The cursor's lines are the graph's only green."""
    return columns_where(rows, lambda r, g, b: g > 100 and r < 90 and b < 90)


def curve_columns(rows):
    return columns_where(rows, lambda r, g, b: r > 180 and g < 90 and b < 90)


def changed_columns(before, after):
    changed = set()
    for a, b in zip(before, after):
        if a != b:
            for i in range(0, len(a), 3):
                if a[i:i + 3] != b[i:i + 3]:
                    changed.add(i // 3)
    return changed


def results_page_shown(d, main_window, x):
    """A page's caption sits on white only while its page shows."""
    return d.pixel(*plate.at(d, main_window, x - 14, plate.RESULTS_TAB_Y - 7)) == plate.WHITE


def show_dissociation(d, main_window):
    d.click(*plate.at(d, main_window, DISSOCIATION_TAB_X, plate.RESULTS_TAB_Y))
    d.wait(lambda: results_page_shown(d, main_window, DISSOCIATION_TAB_X), "the Dissociation page", 10)


def results_plate_point(well):
    col, _ = plate.cell_centre(well)
    row = ord(well[0]) - ord("A")
    return col, RESULTS_PLATE_TOP + RESULTS_CELL_H * row + RESULTS_CELL_H // 2


def main():
    with Scenario("results") as s:
        d = s.display
        # The simulation's top speed: the run, melt and all, in seconds.
        program = s.start(simargs=["--scale", "1000"])
        main_window = s.main_window()
        plate.new_document(d, main_window)
        plate.add_new_detector(d, main_window, "GAPDH")
        grid = plate.PlateGrid(d, main_window)
        grid.drag("A1", "B3")
        inspector = plate.open_well_inspector(d, main_window)
        plate.WellInspector(d, inspector).tick_use(1)
        d.wait(lambda: grid.shows_detector("B3"), "the wells to take the detector", 10)
        s.step("A1 to B3 set up as unknowns")

        # Each task chosen fresh from the list, as the cell then shows it: A3
        # an unknown, A2 a standard of 1000 copies, A1 the control. The wells
        # not selected show their task letter on the plate.
        pick_well(d, grid, inspector, "A3")
        shown = {"Unknown": choose_task(d, inspector, "Unknown")}
        pick_well(d, grid, inspector, "A2")
        letters = {"A3": wait_settled(d, lambda: badge(d, main_window, "A3"), "A3's task letter")}
        shown["Standard"] = choose_task(d, inspector, "Standard")
        s.shot("standard-chosen")
        no_quantity = in_cell(d, main_window, "A2", QUANTITY)
        d.click(*plate.at(d, inspector, *INSPECTOR_QUANTITY))
        time.sleep(0.4)
        d.type("1000")
        d.key("Return")
        d.wait(lambda: in_cell(d, main_window, "A2", QUANTITY) != no_quantity, "A2 to show its quantity", 10)
        pick_well(d, grid, inspector, "A1")
        letters["A2"] = wait_settled(d, lambda: badge(d, main_window, "A2"), "A2's task letter")
        shown["NTC"] = choose_task(d, inspector, "NTC")
        s.shot("ntc-chosen")
        if len(set(shown.values())) != len(shown):
            raise ScenarioFailure("the Task cell looks the same for different tasks")
        s.step("a task chosen from the list for each of A1, A2 and A3")

        # The list stays open over the cell after the choice: each well
        # picked now shows its own task in it.
        for well, task in (("A2", "Standard"), ("A3", "Unknown")):
            pick_well(d, grid, inspector, well)
            try:
                d.wait(lambda: task_cell(d, inspector) == shown[task], f"the Task cell to show {well}'s {task}", 10)
            except ScenarioFailure:
                s.shot(f"task-cell-{well}")
                cell = task_cell(d, inspector)
                named = [t for t, pixels in shown.items() if pixels == cell]
                raise ScenarioFailure(f"with {well} ({task}) selected after NTC was chosen for A1, the Task cell "
                                      f"shows {named[0] if named else 'something else'}")
            s.shot(f"task-cell-{well}")
        letters["A1"] = wait_settled(d, lambda: badge(d, main_window, "A1"), "A1's task letter")
        s.step("the Task cell shows each selected well's own task")

        # Closed, the inspector ends the list's edit: the wells keep their
        # own tasks, the plate's letters as they were.
        plate.WellInspector(d, inspector).close()
        grid.click("D1")
        d.wait(lambda: grid.selected("D1"), "D1 to be selected", 10)
        if len(set(letters.values())) != 3:
            raise ScenarioFailure("the plate's task letters of A1, A2 and A3 look alike")
        try:
            d.wait(lambda: all(badge(d, main_window, w) == letters[w] for w in letters), "the plate's task letters", 10)
        except ScenarioFailure:
            changed = [w for w in sorted(letters) if badge(d, main_window, w) != letters[w]]
            raise ScenarioFailure(f"the task letter of {', '.join(changed)} changed once the Well Inspector closed")
        s.shot("plate-tasks")
        s.step("no well took the task chosen for another")

        # The Dissociation Protocol after the cycling, then saved and run.
        plate.click_tab(d, main_window, "Instrument")
        d.wait(lambda: plate.tab_shown(d, main_window, "Instrument"), "the Instrument tab", 10)
        empty = plate.box_pixels(d, main_window, DISSOCIATION_TICK)
        d.click(*plate.at(d, main_window, *DISSOCIATION_CAPTION))
        d.wait(lambda: plate.box_pixels(d, main_window, DISSOCIATION_TICK) != empty,
               "the Dissociation Protocol box to be ticked", 10)
        s.shot("dissociation-ticked")
        saved = os.path.join(program.home, "KVR Documents", "melt-plate.kvr")
        plate.save_as(d, main_window, saved)
        d.wait(lambda: "melt-plate" in d.title(main_window), "the saved document's name in the title")
        started = time.monotonic()
        plate.run(d, main_window, 900)
        log(f"the run took {time.monotonic() - started:.0f} s")
        s.shot("run-ended")
        s.step("run with the Dissociation Protocol")

        plate.analyze(d, main_window)
        plate.click_tab(d, main_window, "Results")
        d.wait(lambda: plate.tab_shown(d, main_window, "Results"), "the Results tab after Analyze", 30)
        show_dissociation(d, main_window)

        # One well at a time, the unknowns' melt peak and the control's flat
        # line in turn. As soon as it is picked, the whole graph shows the
        # well: changed well away from the cursor, and as the page draws it
        # when shown afresh.
        shown_plot = wait_settled(d, lambda: plot_rows(d, main_window), "the Dissociation graph")
        for well in ("B1", "A1", "B2"):
            before = shown_plot
            d.click(*plate.at(d, main_window, *results_plate_point(well)))
            # A busy program may still be analysing the melt when the page
            # first shows: the first well's curves then come later.
            d.wait(lambda: plot_rows(d, main_window) != before, f"the Dissociation graph to change for {well}", 30)
            shown_plot = wait_settled(d, lambda: plot_rows(d, main_window), f"the Dissociation graph of {well}")
            s.shot(f"dissociation-{well}")
            cursor = cursor_columns(shown_plot)
            if not cursor or not curve_columns(shown_plot):
                raise ScenarioFailure(f"the Dissociation graph of {well} shows no cursor or no curve")
            # The cursor moved from the last well's place to this one's:
            # both places are repainted whatever else is.
            cursor |= cursor_columns(before)
            away = {c for c in changed_columns(before, shown_plot) if min(abs(c - k) for k in cursor) > CURSOR_BAND}
            if not away:
                raise ScenarioFailure(f"picking {well} changed the Dissociation graph only around its cursor")
            plate.click_results_tab(d, main_window, "Plate")
            d.wait(lambda: plate.results_tab_shown(d, main_window, "Plate"), "the Results plate", 10)
            show_dissociation(d, main_window)
            afresh = wait_settled(d, lambda: plot_rows(d, main_window), f"the Dissociation graph of {well} again")
            if afresh != shown_plot:
                s.shot(f"dissociation-{well}-afresh")
                differ = sorted(changed_columns(shown_plot, afresh))
                raise ScenarioFailure(f"the Dissociation graph of {well} showed other curves until the page was "
                                      f"shown again: columns {differ[0]} to {differ[-1]} of the graph differ")
            log(f"{well}: {len(away)} columns changed away from the cursor")
        s.step("the Dissociation graph follows the picked well")

        plate.open_menu(d, main_window, "File")
        d.key("x")
        d.wait(lambda: program.proc.poll() is not None or bool(d.windows(r"^K4Q KVR$")),
               "the program to end or ask to save", 30)
        if program.proc.poll() is None:
            plate.answer_save_question(d, "No")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"File > Exit ended the program with code {code}")
        log("results: exit code 0, no sanitizer report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
