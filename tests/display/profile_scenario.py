"""A lab user edits the thermal profile before a run, at a real display: on
the Instrument tab a click in the graph after the cycling stage's 60.0 C
step, Add Step, the new step's temperature typed as 72, Tab into its time,
0:30 typed, Tab; the cycling stage's repetitions typed as 35; saved, run on
the simulated instrument at two hundred times its speed, and analysed. The
document the run wrote is read back: the edited profile, and one reading a
cycle at the new 72.0 C step. Everything goes through the X server.

    profile_scenario.py BINDIR"""

import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Scenario, ScenarioFailure, log  # noqa: E402
import plate  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KVR_WALK = os.path.join(HERE, "..", "..", "model", "tests", "kvr_walk.py")
CYCLES = 35

# The editor's graph draws each step 80 pixels wide: a ramp of half that
# when the temperature changes, then the plateau with its boxes. The
# applications' default profile, 50.0 C; 95.0 C; 40 x (95.0 C, 60.0 C),
# puts the cycling stage's 60.0 C step from 200 to 280, and a step added
# after it from 280 (its ramp) to 360.
STEP_W = 80
STAGE3_LEFT = 160
SIXTY_COLUMN = (200, 280)
ADDED_BOX_X = 320  # the added step's boxes, after its ramp
# Under the graph, the strip's Add Step button, from the graph's left and
# bottom; over each stage its Reps box, from the stage's left.
ADD_STEP = (203, 32)
REPS_DX = 53


def temp_y(h, tenths):
    return h - 10 - ((4 * h // 5 - 20) * tenths) // 1000


def find_graph(d, main_window):
    """The graph's drawing origin and usable height, from the insertion bar
    a fresh editor shows: 3 black pixels wide at the left edge of the first
    step, from a fifth of the height to the bottom."""
    x, y, w, h = d.geometry(main_window)
    width, height, rows = d.screen()

    def dark(xx, yy):
        row = rows[yy]
        return max(row[xx * 3:xx * 3 + 3]) < 40

    for xx in range(x + 2, min(x + w // 2, width - 3)):
        yy = y + 90
        while yy < min(y + h - 60, height - 1):
            if dark(xx, yy) and dark(xx + 1, yy) and dark(xx + 2, yy) and not dark(xx - 1, yy) \
                    and not dark(xx + 3, yy):
                top = yy
                while yy < height - 1 and dark(xx, yy) and dark(xx + 2, yy):
                    yy += 1
                if yy - top >= 60:
                    usable = (yy - top) * 5 // 4
                    while usable - usable // 5 < yy - top:
                        usable += 1
                    return xx, top - usable // 5, usable
            yy += 1
    return None


def read_frames(path):
    """Each frame's first well record header (8 values), from the document's
    raw data chunk, read with the standard library only."""
    with open(path, "rb") as f:
        data = f.read()
    at = 1024
    while at + 8 <= len(data):
        tag = data[at:at + 4]
        (size,) = struct.unpack(">I", data[at + 4:at + 8])
        body = at + 8
        if tag == b"RAWa":
            (wells,) = struct.unpack(">H", data[body + 16:body + 18])
            first = body + 18 + 2 * wells
            frames = (size - 18 - 2 * wells) // (80 * wells) if wells else 0
            return [struct.unpack(">8H", data[first + 80 * wells * f:first + 80 * wells * f + 16])
                    for f in range(frames)]
        at = body + size
    return []


def main():
    with Scenario("profile") as s:
        d = s.display
        program = s.start(simargs=["--scale", "200"])
        main_window = s.main_window()
        s.step("the main window is up")

        # File > New: the New Document dialog's absolute quantification on
        # a 96-well plate.
        plate.open_menu(d, main_window, "File")
        d.key("n")
        d.wait_window(r"^New Document$")
        d.key("Return")
        d.wait_window(r"^New Document$", gone=True)
        d.wait(lambda: "Untitled (Absolute Quantification)" in d.title(main_window), "the new document's title")
        manager = plate.open_detector_manager(d, main_window)
        plate.new_detector(d, manager, "ACTB")
        plate.ManagerList(d, manager).click_row(1)
        plate.click_button(d, manager, "Add To Plate Document")
        plate.click_button(d, manager, "Done")
        d.wait_window(r"^Detector Manager$", gone=True, seconds=10)
        grid = plate.PlateGrid(d, main_window)
        grid.drag("A1", "B6")
        inspector = plate.open_well_inspector(d, main_window)
        plate.WellInspector(d, inspector).tick_use(1)
        plate.WellInspector(d, inspector).sample_name("kidney")
        plate.WellInspector(d, inspector).close()
        d.wait_window(r"^Well Inspector$", gone=True, seconds=10)
        saved = os.path.join(program.home, "KVR Documents", "edited-profile.kvr")
        plate.save_as(d, main_window, saved)
        d.wait(lambda: "edited-profile" in d.title(main_window), "the saved document's name in the title")
        s.step("a plate set up and saved")

        plate.click_tab(d, main_window, "Instrument")
        d.wait(lambda: plate.tab_shown(d, main_window, "Instrument"), "the Instrument tab", 10)
        graph = d.wait(lambda: find_graph(d, main_window), "the thermal profile graph", 20)
        gx, gy, h = graph
        s.shot("profile-before")
        log(f"graph at {gx},{gy}, usable height {h}")

        # After the 60.0 C step: the right half of its column, low, clear of
        # its boxes.
        d.click(gx + SIXTY_COLUMN[1] - 10, gy + h - 15)
        time.sleep(0.4)
        d.click(gx + ADD_STEP[0], gy + h + ADD_STEP[1])
        time.sleep(0.6)
        s.shot("step-added")
        # The new step (50.0 C, 2:00): its temperature box, 72 typed, Tab
        # into its time box, 0:30 typed, Tab.
        d.click(gx + ADDED_BOX_X + 20, gy + temp_y(h, 500) - 9)
        time.sleep(0.4)
        d.type("72")
        d.key("Tab")
        time.sleep(0.4)
        d.type("0:30")
        d.key("Tab")
        time.sleep(0.4)
        # The cycling stage's repetitions.
        d.click(gx + STAGE3_LEFT + REPS_DX, gy + h // 5 - 13)
        time.sleep(0.4)
        d.type(str(CYCLES))
        d.key("Return")
        time.sleep(0.6)
        s.shot("profile-edited")
        s.step("the profile edited with the mouse and keys")

        before = os.stat(saved).st_mtime_ns
        d.activate(main_window)
        d.key("ctrl+s")
        d.wait(lambda: os.stat(saved).st_mtime_ns != before, "the edited profile to be saved", 20)
        walk = subprocess.run(["/usr/bin/python3", KVR_WALK, "--tpro", saved], capture_output=True, text=True,
                              timeout=60)
        log(walk.stdout.strip())
        wanted = ["stage 2 repetitions %d steps 3" % CYCLES, "step 1 hold 60 temperature 600",
                  "step 2 hold 30 temperature 720"]
        for line in wanted:
            if line not in walk.stdout:
                raise ScenarioFailure(f"the saved profile has no '{line}':\n{walk.stdout}{walk.stderr}")
        s.step("the edited profile saved")

        plate.run(d, main_window, 600)
        s.shot("run-ended")
        frames = read_frames(saved)
        log(f"{len(frames)} frames")
        # One reading a cycle, each at the hold of the stage's last step:
        # stage 3, step 3, 72.0 C.
        got = [(f[4], f[5], f[6], f[3]) for f in frames]
        expected = [(c, 3, 3, 720) for c in range(1, CYCLES + 1)]
        if got != expected:
            raise ScenarioFailure(f"the run's readings (cycle, stage, step, temperature) are {got}")
        s.step("a reading each cycle at the added step")

        plate.analyze(d, main_window)
        plate.click_tab(d, main_window, "Results")
        d.wait(lambda: plate.tab_shown(d, main_window, "Results"), "the Results tab after Analyze", 30)
        plate.click_results_tab(d, main_window, "Report")
        d.wait(lambda: plate.results_tab_shown(d, main_window, "Report"), "the results report", 10)
        s.shot("results-report")
        exported = os.path.join(program.home, "KVR Documents", "edited-profile results.csv")
        plate.export_results(d, main_window, exported)
        d.wait(lambda: os.path.exists(exported), "the exported results", 20)
        with open(exported, errors="replace") as f:
            rows = [line.split(",") for line in f.read().splitlines()[1:]]
        cts = {}
        for fields in rows:
            try:
                cts[fields[0]] = float(fields[4])
            except (IndexError, ValueError):
                cts[fields[0]] = fields[4:5]
        log(f"Cts {cts}")
        wells = [r + str(c) for r in "AB" for c in range(1, 7)]
        if sorted(cts) != sorted(wells):
            raise ScenarioFailure(f"the results list the wells {sorted(cts)}")
        for well, ct in cts.items():
            if not isinstance(ct, float) or not 5.0 < ct < CYCLES:
                raise ScenarioFailure(f"{well} has the Ct {ct}, not one within the run's {CYCLES} cycles")
        s.step("analysed: every well has its Ct")
    return 0


if __name__ == "__main__":
    sys.exit(main())
