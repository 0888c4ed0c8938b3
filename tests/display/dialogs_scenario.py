"""The file and New Document dialogs at a real display, as a user meets
them with two documents open. Each dialog cancelled (New, Open, Import,
Save As), by Escape or by its Cancel button, leaves the document the user
worked in the active one: the main window's title still names it. Then File > Save As of that document
with "KVR Templates (*.kvt)" chosen in the type list and a name typed
without an extension writes a template (NAME.kvt, no NAME.kvr, no readings
in it), and File > New lists it among the templates: a new document
made from it is of the template's assay, not of the assay the dialog offers
first. Last, a run in a document opened after another and the session's end
(SIGTERM) answered No: the running document stays the active one and its
run goes on. Driven through the X server only.

    dialogs_scenario.py BINDIR"""

import os
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

# Offsets in the Save As dialog, from its bottom left: the type list and the
# file name box.
SAVE_AS_TYPES, SAVE_AS_NAME = (160, -28), (300, -60)
# The New Document dialog's Template box and its Cancel button, from the
# dialog's top left.
NEW_DOCUMENT_TEMPLATE = (222, 81)
NEW_DOCUMENT_CANCEL = (-38, -17)


def active_document(d, main_window):
    """The document the main window's title names: "Orvex K4Q - [title]"."""
    title = d.title(main_window)
    return title[title.index("[") + 1:title.rindex("]")] if "[" in title else None


def still_active(s, d, main_window, expected, what):
    """After a dialog ends, the title names the same document, and keeps it
    for a while: the document that took over once did so a moment after
    the dialog had gone, when the main window was active again."""
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        now = active_document(d, main_window)
        if now != expected:
            s.shot("changed-" + what.replace(" ", "-").replace(">", ""))
            raise ScenarioFailure(f"after {what} the active document is '{now}', not '{expected}'")
        time.sleep(0.2)
    s.step(f"{what}: '{expected}' still the active document")


def cancel_new_document(s, d, main_window, expected, how):
    if how.startswith("Ctrl+N"):
        d.activate(main_window)
        d.key("ctrl+n")
    else:
        plate.open_menu(d, main_window, "File")
        d.key("n")
    dialog = d.wait_window(r"^New Document$")
    if how.endswith("Cancel"):
        d.click(*plate.at(d, dialog, *NEW_DOCUMENT_CANCEL))
    else:
        d.key("Escape")
    d.wait_window(r"^New Document$", gone=True, seconds=10)
    still_active(s, d, main_window, expected, how)


def open_file_dialog(d, main_window, how, title):
    """A file dialog opened by a key (Ctrl+O) or by a File menu item's
    mnemonic; the dialog's window."""
    if how.startswith("ctrl+"):
        d.activate(main_window)
        d.key(how)
    else:
        plate.open_menu(d, main_window, "File")
        d.key(how)
    dialog = d.wait_window(title)
    time.sleep(0.3)
    return dialog


def cancel_file_dialog(s, d, main_window, expected, how, title, what):
    open_file_dialog(d, main_window, how, title)
    d.key("Escape")
    d.wait_window(title, gone=True, seconds=10)
    still_active(s, d, main_window, expected, what)


def read_document(path):
    """A run document's header codes (magic, assay, acquisition status) and
    the tags of its chunks after the 1024-byte header."""
    with open(path, "rb") as f:
        data = f.read()
    codes = {"magic": data[0:4], "assay": data[8:12], "status": data[64:68]}
    codes = {k: v.decode("latin-1") for k, v in codes.items()}
    tags, at = [], 1024
    while at + 8 <= len(data):
        tags.append(data[at:at + 4].decode("latin-1"))
        at += 8 + struct.unpack(">I", data[at + 4:at + 8])[0]
    return codes, tags


def main():
    with Scenario("dialogs") as s:
        d = s.display
        program = s.start(simargs=["--scale", "60"])
        main_window = s.main_window()
        templates = os.path.join(program.home, "Templates")
        os.makedirs(templates, exist_ok=True)

        plate.new_document(d, main_window, "Absolute Quantification")
        first = active_document(d, main_window)
        plate.new_document(d, main_window, "Allelic Discrimination")
        working = active_document(d, main_window)
        if not working or working == first:
            raise ScenarioFailure(f"two documents were not made: '{first}', then '{working}'")
        s.step(f"two documents, '{first}' and '{working}', the second active")
        s.shot("two-documents")

        # Every dialog cancelled leaves the second document active.
        for how in ("File > New and Escape", "File > New and Cancel", "Ctrl+N and Escape", "Ctrl+N and Cancel"):
            cancel_new_document(s, d, main_window, working, how)
        cancel_file_dialog(s, d, main_window, working, "ctrl+o", r"^Open", "Ctrl+O and Escape")
        cancel_file_dialog(s, d, main_window, working, "ctrl+i", r"^Import Sample Setup$", "Ctrl+I and Escape")
        cancel_file_dialog(s, d, main_window, working, "a", r"^Save As$", "File > Save As and Escape")
        s.shot("after-cancels")

        # Save As, the templates' type chosen, a bare name typed.
        dialog = open_file_dialog(d, main_window, "a", r"^Save As$")
        d.click(*plate.at(d, dialog, *SAVE_AS_TYPES))
        time.sleep(0.6)
        s.shot("save-as-types")
        d.key("Down")
        d.key("Return")
        time.sleep(0.4)
        d.click(*plate.at(d, dialog, *SAVE_AS_NAME))
        d.key("ctrl+a")
        name = os.path.join(templates, "Genotype Template")
        d.type(name)
        s.shot("save-as-template")
        plate.return_until_gone(d, r"^Save As$", 60)
        d.wait(lambda: os.path.exists(name + ".kvt") or os.path.exists(name + ".kvr"), "Save As to write a file")
        time.sleep(0.5)
        written = sorted(os.listdir(templates))
        if written != ["Genotype Template.kvt"]:
            raise ScenarioFailure(f"Save As with the templates' type wrote {written}, not a .kvt alone")
        codes, tags = read_document(name + ".kvt")
        log(f"the template: {codes}, chunks {' '.join(tags)}")
        if codes != {"magic": "KVR2", "assay": "AllD", "status": "ZERO"} or "RAWa" in tags:
            raise ScenarioFailure(f"the .kvt written is no allelic template: {codes}, chunks {tags}")
        if active_document(d, main_window) != working:
            raise ScenarioFailure(f"a template save renamed the document: '{active_document(d, main_window)}'")
        s.step("Save As with the templates' type wrote a template")

        # The allelic document closed (File > Close), the quantification
        # one is left. File > New lists the template: a document made from
        # it is allelic, where the dialog offers Absolute Quantification.
        plate.open_menu(d, main_window, "File")
        d.key("c")
        d.wait(lambda: active_document(d, main_window) == first or bool(d.windows(r"^K4Q KVR$")),
               "the allelic document to close", 30)
        if active_document(d, main_window) != first:
            plate.answer_save_question(d, "No")
            d.wait(lambda: active_document(d, main_window) == first, "the allelic document to close", 30)
        s.step(f"the allelic document closed, '{first}' left")
        plate.open_menu(d, main_window, "File")
        d.key("n")
        dialog = d.wait_window(r"^New Document$")
        d.click(*plate.at(d, dialog, *NEW_DOCUMENT_TEMPLATE))
        time.sleep(0.5)
        d.type("Geno")
        d.key("Return")
        time.sleep(0.3)
        s.shot("new-from-template")
        d.key("Return")
        d.wait_window(r"^New Document$", gone=True)
        d.wait(lambda: active_document(d, main_window) != first, "the document made from the template")
        made = active_document(d, main_window)
        if made != working:
            raise ScenarioFailure(f"File > New with the template made '{made}', not '{working}'")
        s.step(f"File > New listed the template: '{made}'")
        s.shot("made-from-template")

        # The first document, which holds the instrument, closed from the
        # Window menu's entry and File > Close; a new quantification
        # document takes the instrument, the last of the two open.
        plate.open_menu(d, main_window, "Window")
        d.key("1")
        d.wait(lambda: active_document(d, main_window) == first, "the first document from the Window menu", 10)
        plate.open_menu(d, main_window, "File")
        d.key("c")
        d.wait(lambda: active_document(d, main_window) == made, "the first document to close", 30)
        plate.new_document(d, main_window, "Absolute Quantification")
        # A detector in well A1, the least a run needs, and a name.
        plate.add_new_detector(d, main_window, "GAPDH")
        plate.PlateGrid(d, main_window).click("A1")
        inspector = plate.WellInspector(d, plate.open_well_inspector(d, main_window))
        inspector.tick_use(1)
        inspector.close()
        plate.save_as(d, main_window, os.path.join(program.home, "KVR Documents", "run.kvr"))
        d.wait(lambda: active_document(d, main_window).startswith("run.kvr"), "the saved document's name")
        running = active_document(d, main_window)
        s.step(f"'{running}' set up and saved, after '{made}'")

        # Its run, and the session's end (SIGTERM) answered No: the running
        # document stays the active one.
        plate.click_tab(d, main_window, "Instrument")
        d.wait(lambda: plate.tab_shown(d, main_window, "Instrument"), "the Instrument tab", 10)
        d.click(*plate.at(d, main_window, *plate.RUN_PANEL["Start"]))
        d.wait(lambda: plate.stop_enabled(d, main_window), "the run to start", 60)
        s.step(f"a run in '{running}'")
        os.kill(program.pid, signal.SIGTERM)
        box = d.wait_window(r"^K4Q KVR$", seconds=30)
        s.shot("sigterm-question")
        d.key("alt+n")
        d.wait(lambda: box not in d.windows(), "the question to close on No", 10)
        still_active(s, d, main_window, running, "No to the question SIGTERM asks during a run")
        if not plate.stop_enabled(d, main_window):
            raise ScenarioFailure("No to the question SIGTERM asks ended the run")

        plate.open_menu(d, main_window, "File")
        d.key("x")
        box = d.wait_window(r"^K4Q KVR$", seconds=30)
        d.key("alt+y")
        while d.wait(lambda: program.proc.poll() is not None or bool(d.windows(r"^K4Q KVR$")),
                     "the program to end or ask about saving", 60) and program.proc.poll() is None:
            plate.answer_save_question(d, "No")
        code = program.wait_exit(60)
        if code != 0:
            raise ScenarioFailure(f"File > Exit ended the program with code {code}")
        log("every cancelled dialog kept the document; the template saved and listed; exit code 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
