"""The menu bar while the commands of its own menus run, at a real display:
Tools > Detector Manager opened from the keyboard and with the mouse, a
detector made in it and added to the plate (which greys and ticks items of
the bar while the manager's dialog still runs inside the menu that opened
it), then menus opened again, File > New by mouse and by key, and File >
Exit. The menu that started a dialog is still inside its own key or mouse
event when the dialog ends; a bar rebuilt under it meanwhile must not have
taken it away. Each step checks the program is alive; the end is exit code
0 with no sanitizer report (and, run by scripts/memcheck, no invalid read
or write).

    menus_scenario.py BINDIR"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# The titles of a document's menu bar, and the items used here, from the
# main window's top left.
BAR = {"File": (36, 9), "View": (74, 9), "Tools": (119, 9)}
ITEMS = {("File", "New"): (63, 29), ("Tools", "Detector Manager"): (187, 29)}
# The mnemonics of those items.
MNEMONICS = {("File", "New"): "n", ("Tools", "Detector Manager"): "d"}
# Under a title, a strip its drop-down covers: the toolbar shows there
# until the menu is drawn over it. It keeps below the pointer on a title
# (Xvfb draws the pointer into the screen).
DROP_DOWN = (-20, 32, 140, 10)

# The New Detector dialog's dye boxes and OK, from its top left.
NEW_DETECTOR = {"Reporter": (204, 79), "Quencher": (204, 109), "OK": (286, 285)}
# Part of the Detector Manager's list that its File pop-up covers.
MANAGER_FILE_POPUP = (100, 66, 100, 20)


def point_at(d, x, y):
    """The pointer to x, y: xdotool's synchronous move to where the pointer
    already is waits for a move that never comes (seconds)."""
    here = dict(part.split(":") for part in d.xdo("getmouselocation").split() if ":" in part)
    if (int(here.get("x", -1)), int(here.get("y", -1))) != (int(x), int(y)):
        d.move(x, y)


def click(d, window, point):
    point_at(d, *plate.at(d, window, *point))
    d.xdo("click", "--delay", 60, 1)


def covered(before, now):
    """Whether a pop-up is drawn over a box that showed before: most of it
    changes, not a hover's outline."""
    changed = sum(1 for i in range(0, len(before), 3) if before[i:i + 3] != now[i:i + 3])
    return changed * 3 >= len(before) // 5


def click_drawn(d, window, point, box, what):
    """A click at point (from the window's top left) and a wait until what
    it opens is drawn over box. The pointer goes there first, so that only
    the pop-up changes the box."""
    point_at(d, *plate.at(d, window, *point))
    shut = plate.box_pixels(d, window, box)
    d.xdo("click", "--delay", 60, 1)
    d.wait(lambda: covered(shut, plate.box_pixels(d, window, box)), what, 10)
    return shut


def drop_down_box(title):
    x, y = BAR[title]
    return (x + DROP_DOWN[0], DROP_DOWN[1], DROP_DOWN[2], DROP_DOWN[3])


def open_menu(d, main_window, title, how):
    """Opens a menu of the bar, by Alt and its mnemonic or by a click on its
    title, once the drop-down is drawn: the bar's look before it opened."""
    box = drop_down_box(title)
    d.activate(main_window)
    if how == "mouse":
        return click_drawn(d, main_window, BAR[title], box, f"the {title} menu to open by a click")
    shut = plate.box_pixels(d, main_window, box)
    d.key("alt+" + title[0].lower())
    d.wait(lambda: covered(shut, plate.box_pixels(d, main_window, box)), f"the {title} menu to open by Alt", 10)
    return shut


def close_menu(d, main_window, title, shut):
    d.key("Escape")
    d.wait(lambda: plate.box_pixels(d, main_window, drop_down_box(title)) == shut, f"the {title} menu to close",
           10)
    # The bar keeps the keyboard after a menu opened from it: the second
    # Escape gives it back to the plate.
    d.key("Escape")


def choose(d, main_window, title, item, how):
    """Title > item, the menu opened and the item picked the same way."""
    open_menu(d, main_window, title, how)
    if how == "key":
        d.key(MNEMONICS[(title, item)])
    else:
        click(d, main_window, ITEMS[(title, item)])


def pick_dye(d, dialog, box, dye):
    """The dye box's list opened with a click, the dye's name typed into it,
    Return."""
    x, y = NEW_DETECTOR[box]
    # The list opens over the box, its chosen entry on the box itself.
    click_drawn(d, dialog, (x, y), (x - 60, y - 50, 120, 100), f"the {box} dye list to open")
    d.type(dye)
    d.key("Return")


def new_detector(s, d, manager, name, reporter, quencher):
    """The manager's File > New, a detector of that name and dyes, OK."""
    click_drawn(d, manager, plate.MANAGER["File"], MANAGER_FILE_POPUP, "the manager's File pop-up")
    click(d, manager, plate.MANAGER["New"])
    dialog = d.wait_window(r"^New Detector$")
    d.type(name)
    pick_dye(d, dialog, "Reporter", reporter)
    pick_dye(d, dialog, "Quencher", quencher)
    s.shot(f"new-detector-{name}")
    click(d, dialog, NEW_DETECTOR["OK"])
    d.wait_window(r"^New Detector$", gone=True)


def new_document(s, d, main_window, how, assay):
    """File > New, the assay picked from the New Document dialog's list, OK:
    each new document shows its assay in the main window's title."""
    choose(d, main_window, "File", "New", how)
    dialog = d.wait_window(r"^New Document$")
    x, y = plate.NEW_DOCUMENT_ASSAY
    click_drawn(d, dialog, (x, y), (x - 70, y - 9, 140, 40), "the assay list to open")
    d.type(plate.ASSAY_KEYS[assay])
    d.key("Return")
    d.key("Return")
    d.wait_window(r"^New Document$", gone=True)
    d.wait(lambda: assay in d.title(main_window), f"the new {assay} document after File > New by {how}")
    s.step(f"File > New by {how}: {assay}")


def main():
    with Scenario("menus") as s:
        d = s.display
        program = s.start()
        main_window = s.main_window()
        plate.new_document(d, main_window)
        s.step("a new document")

        # The manager from the keyboard, then with the mouse: Add To Plate
        # Document changes the bar while the menu that opened the manager
        # waits for it.
        for how, name in (("key", "GAPDH"), ("mouse", "ACTB")):
            choose(d, main_window, "Tools", "Detector Manager", how)
            manager = d.wait_window(r"^Detector Manager$")
            new_detector(s, d, manager, name, "FAM", "TAMRA")
            s.shot(f"detector-{name}")
            plate.click_button(d, manager, "Add To Plate Document")
            s.step(f"{name} added to the plate")
            plate.click_button(d, manager, "Done")
            d.wait_window(r"^Detector Manager$", gone=True, seconds=10)
            s.step(f"the Detector Manager opened by {how} is done")

        # The bar after it: its menus open both ways.
        for title, how in (("View", "mouse"), ("Tools", "key"), ("Tools", "mouse"), ("View", "key")):
            closed = open_menu(d, main_window, title, how)
            s.shot(f"{title}-by-{how}")
            close_menu(d, main_window, title, closed)
            s.step(f"{title} opened by {how}")

        # Another assay each time than the document before: the title
        # tells the new document came.
        for how, assay in (("mouse", "Allelic Discrimination"), ("key", "Plus/Minus"),
                           ("mouse", "Absolute Quantification"), ("key", "Allelic Discrimination")):
            new_document(s, d, main_window, how, assay)

        # File > Exit, No to each save question: at least the document the
        # detectors went into asks.
        plate.open_menu(d, main_window, "File")
        d.key("x")
        questions = 0
        while d.wait(lambda: program.proc.poll() is not None or bool(d.windows(r"^K4Q KVR$")),
                     "the program to end or ask about saving", 60) and program.proc.poll() is None:
            questions += 1
            if questions > 5:
                raise ScenarioFailure("File > Exit asked about saving more often than there are documents")
            plate.answer_save_question(d, "No")
        if questions == 0:
            raise ScenarioFailure("File > Exit did not ask about the document the detectors were added to")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"File > Exit ended the program with code {code}")
        log(f"File > Exit: {questions} save question(s) answered No, exit code 0, no sanitizer report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
