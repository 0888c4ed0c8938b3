"""Where things are in the program's windows, as a user finds them on the
screen with the project's fonts: the main window's tabs and plate grid,
the Detector Manager, the New Detector dialog and the Well Inspector.
Places are offsets from a window's own top left, so they hold wherever the
window manager puts the window."""

import os
import re
import time

from xsession import ScenarioFailure, log

WHITE = (255, 255, 255)
SELECTED = (147, 147, 182)  # a selected cell's fill

# The main window's document tabs: the centre of each caption.
TABS = {"Setup": 26, "Instrument": 87, "Results": 152}
TAB_Y = 62

# The pages under the Results tab: the centre of each caption, and the
# height of the captions.
RESULTS_TABS = {"Plate": 23, "Amplification Plot": 235, "Report": 497}
RESULTS_TAB_Y = 88


def click_results_tab(d, window, name):
    d.click(*at(d, window, RESULTS_TABS[name], RESULTS_TAB_Y))
    time.sleep(0.3)


def results_tab_shown(d, window, name):
    """The page's caption sits on white only while its page shows."""
    return d.pixel(*at(d, window, RESULTS_TABS[name] - 14, RESULTS_TAB_Y - 7)) == WHITE


def analyze(d, main_window):
    """Analysis > Analyze, by its mnemonic; returns once the menu has gone."""
    open_menu(d, main_window, "Analysis")
    d.key("a")
    d.wait(lambda: not menu_popup(d, main_window), "the Analysis menu to close after Analyze", 10)


# The amplification plot's frame, from the main window's top left, and a
# column in it the threshold line crosses.
AMP_PLOT_TOP, AMP_PLOT_BOTTOM, AMP_PLOT_COLUMN = 134, 371, 400
# The Threshold box of the plot's settings, inside its frame; the settings
# keep to the window's right.
AMP_THRESHOLD_BOX = (-176, 293, 158, 15)
# The settings' Analyze button, under the baseline's boxes.
AMP_ANALYZE_BUTTON = (-97, 446)


def threshold_row(d, main_window):
    """The row of the threshold line on the amplification plot, from the
    main window's top: the one row the plot's width over drawn in one
    strong colour (the curves only cross it, the grid lines are grey)."""
    x, y, _, _ = d.geometry(main_window)
    _, _, rows = d.screen()
    columns = range(x + 120, x + 585, 15)
    found = []
    for yy in range(y + AMP_PLOT_TOP, y + AMP_PLOT_BOTTOM):
        row = rows[yy]
        strong = 0
        for xx in columns:
            r, g, b = row[xx * 3:xx * 3 + 3]
            if max(r, g, b) - min(r, g, b) > 60:
                strong += 1
        if strong >= len(columns) * 0.9:
            found.append(yy - y)
    return sum(found) // len(found) if found else None


def box_pixels(d, window, box):
    """The pixels of a box given from the window's top left, or, where its
    left or top is negative, from the window's right or bottom edge."""
    bx, by, bw, bh = box
    left, top = at(d, window, bx, by)
    _, _, rows = d.screen()
    return b"".join(rows[yy][left * 3:(left + bw) * 3] for yy in range(top, top + bh))


# The report page's Ct column, rows A1 to C2 of the first plate.
REPORT_CT_COLUMN = (450, 117, 78, 120)


def again_until_gone(d, title, what, act, seconds=20, attempts=3):
    """act (what it does, for the log), done again while a window titled
    title stays, at most attempts times: on a busy machine an input meant
    to end a window once went elsewhere."""
    for attempt in range(attempts):
        act()
        try:
            d.wait_window(title, gone=True, seconds=seconds)
            return
        except ScenarioFailure:
            if attempt == attempts - 1:
                raise
            log(f"a window titled /{title}/ stayed after {what}: {what} again")


def return_until_gone(d, title, seconds=20):
    """Return in a dialog whose file name was just typed, until the dialog
    titled title has gone: the name's completion list, shown late on a
    busy machine, takes a Return of its own before the dialog gets one."""
    again_until_gone(d, title, "Return", lambda: d.key("Return"), seconds)


def print_to_pdf(d, main_window, path):
    """Ctrl+P, the print dialog's last printer (print to a PDF file), the
    output file typed, Print."""
    d.activate(main_window)
    d.key("ctrl+p")
    d.wait_window(r"^Print$", seconds=30)
    d.key("alt+n")
    d.key("End")
    time.sleep(0.3)
    d.key("alt+f")
    d.key("ctrl+a")
    d.type(path)
    return_until_gone(d, r"^Print$", 30)


# The File menu's Export item, and the Results item of its submenu, from
# the main window's top left.
FILE_EXPORT, EXPORT_RESULTS = (69, 163), (345, 321)


def export_results(d, main_window, path):
    """File > Export > Results..., the path typed as the file's name."""
    export(d, main_window, EXPORT_RESULTS, "Results", path)


def export(d, main_window, item, kind, path):
    """File > Export > an item of its submenu (at item, from the main
    window's top left), the path typed into the "Select <kind> Export File"
    dialog."""
    open_menu(d, main_window, "File")
    d.move(*at(d, main_window, *FILE_EXPORT))
    time.sleep(0.6)
    # Along the item into the submenu, then down to its entry.
    d.move(*at(d, main_window, item[0] - 15, FILE_EXPORT[1] + 1))
    time.sleep(0.3)
    d.click(*at(d, main_window, *item))
    title = rf"^Select {kind} Export File$"
    d.wait_window(title, seconds=30)
    time.sleep(0.3)
    # The name box's own text goes first, as in Save As: typed into after
    # it, a busy machine's export once asked for a folder that does not
    # exist.
    d.key("ctrl+a")
    d.type(path)
    return_until_gone(d, title)


# The run panel on the Instrument tab.
RUN_PANEL = {"Start": (633, 100), "Stop": (733, 100)}

def stop_enabled(d, main_window):
    """The run panel's Stop button draws its caption dark only while it can
    stop a run."""
    x, y, _, _ = d.geometry(main_window)
    sx, sy = RUN_PANEL["Stop"]
    _, _, rows = d.screen()
    for yy in range(y + sy - 8, y + sy + 8):
        row = rows[yy]
        for xx in range(x + sx - 33, x + sx + 37):
            if max(row[xx * 3:xx * 3 + 3]) < 90:
                return True
    return False


def run(d, main_window, seconds):
    """Start on the run panel; waits for the run to start and to end."""
    click_tab(d, main_window, "Instrument")
    d.wait(lambda: tab_shown(d, main_window, "Instrument"), "the Instrument tab", 10)
    d.click(*at(d, main_window, *RUN_PANEL["Start"]))
    d.wait(lambda: stop_enabled(d, main_window), "the run to start", 60)
    running = box_pixels(d, main_window, STATUS_PANE)
    d.wait(lambda: not stop_enabled(d, main_window), "the run to end", seconds)
    # Stop greys out before the program has put the run away: the status
    # bar says "Running" until it has, and the pointer is busy.
    d.wait(lambda: box_pixels(d, main_window, STATUS_PANE) != running, "the status bar to leave the run", 120)


# The status bar's first pane, which names what the program is doing: it
# ends where the key panes begin, from the window's right.
STATUS_PANE = (-300, -19, 150, 16)


# The plate grid under the Setup tab of a 96-well document in the first
# main window (1024 x 768 on the scenarios' screen): the first cell's left
# top, and a cell's size.
PLATE_LEFT, PLATE_TOP, CELL_W, CELL_H = 20, 117, 83, 78


def at(d, window, dx, dy):
    """A point given from the window's top left, or, where dx or dy is
    negative, from its right or bottom edge."""
    x, y, w, h = d.geometry(window)
    return x + (dx if dx >= 0 else w + dx), y + (dy if dy >= 0 else h + dy)


def menu_popup(d, window):
    """The drop-down of the window's menu bar while one shows: a window of
    the program's own whose top is on the bar's lower edge (Qt names its
    pop-ups after the program)."""
    _, y, _, _ = d.geometry(window)
    for popup in d.xdo("search", "--onlyvisible", "--classname", "OrvexK4Q").split():
        if popup != window and d.title(popup) == "OrvexK4Q" and y < d.geometry(popup)[1] <= y + 40:
            return popup
    return None


def open_menu(d, window, name):
    """A menu of the bar opened by Alt and its mnemonic, once its drop-down
    shows: a key typed before that goes to the window under it."""
    d.activate(window)
    d.key("alt+" + name[0].lower())
    d.wait(lambda: menu_popup(d, window), f"the {name} menu to open", 10)


def click_tab(d, window, name):
    d.click(*at(d, window, TABS[name], 68))
    time.sleep(0.3)


def tab_shown(d, window, name):
    x, y = at(d, window, TABS[name] - 14, TAB_Y)
    return d.pixel(x, y) == WHITE


def cell_centre(well):
    m = re.fullmatch(r"([A-H])(\d{1,2})", well)
    row, col = ord(m.group(1)) - ord("A"), int(m.group(2)) - 1
    return PLATE_LEFT + CELL_W * col + CELL_W // 2, PLATE_TOP + CELL_H * row + CELL_H // 2


class PlateGrid:
    def __init__(self, d, window):
        self.d, self.window = d, window

    def point(self, well, dx=0, dy=0):
        cx, cy = cell_centre(well)
        return at(self.d, self.window, cx + dx, cy + dy)

    def click(self, well, modifiers=None):
        if modifiers:
            self.d.xdo("keydown", modifiers)
        self.d.click(*self.point(well))
        if modifiers:
            self.d.xdo("keyup", modifiers)
        time.sleep(0.3)

    def drag(self, start, end):
        self.d.drag(self.point(start), self.point(end))
        time.sleep(0.3)

    def fill(self, well):
        # Low in the cell, left of centre: clear of the texts a cell shows.
        return self.d.pixel(*self.point(well, -20, 22))

    def selected(self, well):
        return self.fill(well) == SELECTED

    def shows_detector(self, well):
        """A set-up well draws its detector's colour and text; an empty one
        is one flat colour."""
        x, y = self.point(well)
        _, _, rows = self.d.screen()
        colours = set()
        for yy in range(y - CELL_H // 2 + 4, y + CELL_H // 2 - 4, 2):
            row = rows[yy]
            for xx in range(x - CELL_W // 2 + 4, x + CELL_W // 2 - 4, 2):
                colours.add(bytes(row[xx * 3:xx * 3 + 3]))
        return len(colours) > 2


def open_detector_manager(d, main_window):
    open_menu(d, main_window, "Tools")
    d.key("d")
    return d.wait_window(r"^Detector Manager$")


# Offsets in the Detector Manager.
MANAGER = {"File": (68, 43), "New": (69, 65), "Add To Plate Document": (102, 383), "Done": (696, 383)}
MANAGER_FIRST_ROW, MANAGER_ROW_H = (145, 93), 19
# Offsets in the Marker Manager.
MARKERS = {"Done": (643, 297), "Copy To Plate Document": (320, 297)}


def click_button(d, window, label):
    title = d.title(window)
    places = {"Detector Manager": MANAGER, "Well Inspector": INSPECTOR, "Marker Manager": MARKERS}[title]
    d.click(*at(d, window, *places[label]))
    time.sleep(0.4)


def new_detector(d, manager, name):
    """File > New in the Detector Manager, the name typed, OK."""
    d.click(*at(d, manager, *MANAGER["File"]))
    time.sleep(0.4)
    d.click(*at(d, manager, *MANAGER["New"]))
    dialog = d.wait_window(r"^New Detector$")
    d.type(name)
    d.key("Return")
    d.wait_window(r"^New Detector$", gone=True)
    return dialog


class ManagerList:
    def __init__(self, d, manager):
        self.d, self.manager = d, manager

    def click_row(self, row):
        x, y = MANAGER_FIRST_ROW
        self.d.click(*at(self.d, self.manager, x, y + (row - 1) * MANAGER_ROW_H))
        time.sleep(0.3)


def open_well_inspector(d, main_window):
    open_menu(d, main_window, "View")
    d.key("w")
    return d.wait_window(r"^Well Inspector$")


# Offsets in the Well Inspector; its buttons from its bottom edge.
INSPECTOR = {"Sample Name": (350, 39), "Close": (287, -16), "Use": (22, 88)}
INSPECTOR_ROW_H = 19


class WellInspector:
    def __init__(self, d, window):
        self.d, self.window = d, window

    def tick_use(self, row):
        x, y = INSPECTOR["Use"]
        self.d.click(*at(self.d, self.window, x, y + (row - 1) * INSPECTOR_ROW_H))
        time.sleep(0.3)

    def sample_name(self, text):
        self.d.click(*at(self.d, self.window, *INSPECTOR["Sample Name"]))
        self.d.key("ctrl+a")
        self.d.type(text)
        self.d.key("Tab")
        time.sleep(0.3)

    def close(self):
        """Close, clicked again while the inspector stays: on a busy machine
        the first click was once taken by the name box's own ending. Twice,
        on a busy machine, every click went 32 pixels below Close, onto the
        plate, as though the inspector lay that much lower than it showed:
        then the main window is brought forward and View > Well Inspector,
        which shows or hides it, hides it."""
        d = self.d
        try:
            again_until_gone(d, r"^Well Inspector$", "Close", lambda: click_button(d, self.window, "Close"), 10, 2)
        except ScenarioFailure:
            log(f"the Well Inspector reads at {d.geometry(self.window)} "
                f"({d.xdo('getwindowgeometry', self.window).replace(chr(10), ', ')}), "
                f"the pointer at {d.xdo('getmouselocation')}: hidden from the View menu")
            main_window = d.wait_window(r"^Orvex K4Q")
            d.xdo("windowactivate", "--sync", main_window)
            open_menu(d, main_window, "View")
            d.key("w")
            d.wait_window(r"^Well Inspector$", gone=True, seconds=10)


def save_as(d, main_window, path):
    """Ctrl+S on an untitled document: the Save As dialog, the whole path
    typed as its file name."""
    d.activate(main_window)
    d.key("ctrl+s")
    d.wait_window(r"^Save As$")
    time.sleep(0.3)
    d.key("ctrl+a")
    d.type(path)
    return_until_gone(d, r"^Save As$", 60)
    # A busy program may still be taking the keys when the dialog goes.
    d.wait(lambda: os.path.exists(path), f"Save As to write {path}")


# The New Document dialog: the Assay box, from the dialog's top left.
NEW_DOCUMENT_ASSAY = (222, 23)
# The letters that pick an assay in the Assay box's list.
ASSAY_KEYS = {"Absolute Quantification": "Ab", "Allelic Discrimination": "Al", "Plus/Minus": "Pl"}


def new_document(d, main_window, assay="Absolute Quantification"):
    """File > New with the assay picked from the dialog's list; the title the
    main window then shows."""
    open_menu(d, main_window, "File")
    d.key("n")
    dialog = d.wait_window(r"^New Document$")
    d.click(*at(d, dialog, *NEW_DOCUMENT_ASSAY))
    time.sleep(0.5)
    d.type(ASSAY_KEYS[assay])
    d.key("Return")
    time.sleep(0.3)
    d.key("Return")
    d.wait_window(r"^New Document$", gone=True)
    short = {"Absolute Quantification": "Absolute Quantification", "Allelic Discrimination": "Allelic Discrimination",
             "Plus/Minus": "Plus/Minus"}[assay]
    d.wait(lambda: short in d.title(main_window), f"the new {assay} document")


# The save question's buttons, from the box's top left.
QUESTION = {"Yes": (50, 60), "No": (136, 60), "Cancel": (221, 60)}


def answer_save_question(d, answer, seconds=20):
    """Waits for "Save changes to ...?" and clicks the answer; the document
    named in the question."""
    box = d.wait_window(r"^K4Q KVR$", seconds=seconds)
    x, y = QUESTION[answer]
    d.click(*at(d, box, x, y))
    d.wait(lambda: box not in d.windows(), "the save question to close", 10)
    return box


# The Dissociation item of File > Export's submenu, over the line above Results.
EXPORT_DISSOCIATION = (345, 297)


def export_dissociation(d, main_window, path):
    """File > Export > Dissociation..., the path typed as the file's name."""
    export(d, main_window, EXPORT_DISSOCIATION, "Dissociation", path)


def add_new_detector(d, main_window, name):
    """Tools > Detector Manager: a new detector of that name, added to the
    plate document, and Done."""
    manager = open_detector_manager(d, main_window)
    new_detector(d, manager, name)
    ManagerList(d, manager).click_row(1)
    click_button(d, manager, "Add To Plate Document")
    click_button(d, manager, "Done")
    d.wait_window(r"^Detector Manager$", gone=True, seconds=10)
