"""A lab user edits the thermal profile before a run, at a real display: on
the Instrument tab of a new absolute quantification document a click in the
graph after the cycling stage's 60.0 C step, Add Step, the new step's
temperature and time typed (Tab from box to box) or left as they come, the
cycling stage's repetitions typed as 35, the Dissociation Protocol ticked
or not; saved and started on the simulated instrument at a thousand times
its speed. Each case is a program session of its own:

  the new step typed as 72.0 C for 0:30, with the melt;
  the new step left at its 50.0 C for 2:00, with the melt;
  the new step typed as 60.0 C, the temperature of the step before it,
  which the cycler cannot run: Start is refused with a warning box and
  nothing starts; the step typed again as 72.0 C, the run starts.

A run ends with one reading a cycle at the hold of the new step, the last
of the cycle, and the melt's readings climbing from its start to the
block's top; every temperature it logged lies between the room's and the
hottest step's; after Analyze every well has a Ct within the run's cycles
and, with the melt, all wells melt at one temperature. Everything goes
through the X server; the document the run wrote, the exports and the
program's logs are read back.

    profile_scenario.py BINDIR"""

import glob
import os
import shutil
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
# The simulation's highest scale: a ramp takes two polls and a hold a
# thousandth of its time, so a run is over in seconds; the readings come
# one a cycle all the same.
SIM_SCALE = "1000"
# The document's name: the File menu lists it, and a longer one widens the
# menu away from where its Export submenu's items are found.
DOCUMENT = "edited-profile"
WELLS = [r + str(c) for r in "AB" for c in range(1, 7)]
# The exports number the wells along the rows of twelve.
WELL_NUMBERS = {w: "ABCDEFGH".index(w[0]) * 12 + int(w[1:]) for w in WELLS}

# The editor's graph draws each step 80 pixels wide: a ramp of half that
# when the temperature changes, then the plateau with its boxes. The
# applications' default profile, 50.0 C; 95.0 C; 40 x (95.0 C, 60.0 C),
# puts the cycling stage's 60.0 C step from 200 to 280, and a step added
# after it from 280 (its ramp) to 360; one at 60.0 C has no ramp and its
# boxes stand from 280.
STEP_W = 80
STAGE3_LEFT = 160
SIXTY_COLUMN = (200, 280)
ADDED_BOX_X = 320  # the added step's boxes, after its ramp
NO_RAMP_BOX_X = 280
# Under the graph, from its left and bottom: the strip's Add Step button and
# the Dissociation Protocol box; over each stage its Reps box, from the
# stage's left.
ADD_STEP = (203, 32)
DISSOCIATION = (103, 63)
REPS_DX = 53

# The melt climbs from its start (the strip's 60.0 C) to 35.0 C above it.
MELT_START, MELT_TOP = 600, 950
# Where the samples stand before a run, and the hottest step: every
# temperature of a run of these profiles lies between them.
ROOM, HOTTEST = 250, 950

# typed: the new step's temperature and time as typed, or None to leave
# them; step: its (hold, temperature) as saved; retyped: after a refused
# start, the temperature typed into the step instead, and the step then.
CASES = [
    {"name": "added-72-with-melt", "typed": ("72", "0:30"), "melt": True, "step": (30, 720)},
    {"name": "added-left-as-it-comes-with-melt", "typed": None, "melt": True, "step": (120, 500)},
    {"name": "added-at-its-neighbours-temperature", "typed": ("60", "0:30"), "melt": False, "step": (30, 600),
     "refused": True, "retyped": ("72", (30, 720))},
]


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


def read_frames(path, every_well=False):
    """Each frame's first well record header (8 values), or with every_well
    the headers of all its wells, from the document's raw data chunk, read
    with the standard library only."""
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
            def header(f, w):
                record = first + 80 * (wells * f + w)
                return struct.unpack(">8H", data[record:record + 16])
            return [[header(f, w) for w in range(wells)] if every_well else header(f, 0) for f in range(frames)]
        at = body + size
    return []


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def info_log(program):
    return read_text(os.path.join(program.home, "System Logs", "infolog.txt"))


def temperature_logs(program):
    """The runs' temperature records: one a started run."""
    return glob.glob(os.path.join(program.home, "System Logs", "Acq_History*.csv"))


def set_up_plate(s, d, main_window, program, name):
    """File > New's absolute quantification, a detector made for it, A1 to
    B6 its unknowns, saved as NAME."""
    plate.open_menu(d, main_window, "File")
    d.key("n")
    d.wait_window(r"^New Document$")
    d.key("Return")
    d.wait_window(r"^New Document$", gone=True)
    d.wait(lambda: "Untitled (Absolute Quantification)" in d.title(main_window), "the new document's title")
    plate.add_new_detector(d, main_window, "ACTB")
    grid = plate.PlateGrid(d, main_window)
    grid.drag("A1", "B6")
    inspector = plate.open_well_inspector(d, main_window)
    plate.WellInspector(d, inspector).tick_use(1)
    plate.WellInspector(d, inspector).sample_name("kidney")
    plate.WellInspector(d, inspector).close()
    saved = os.path.join(program.home, "KVR Documents", name + ".kvr")
    plate.save_as(d, main_window, saved)
    d.wait(lambda: name in d.title(main_window), "the saved document's name in the title")
    s.step("a plate set up and saved")
    return saved


def edit_profile(s, d, main_window, case):
    """The step added after the cycling stage's 60.0 C step and typed as the
    case has it, the repetitions typed, the melt ticked; the graph's place."""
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
    if case["typed"]:
        # The new step (50.0 C, 2:00): its temperature box, the temperature
        # typed, Tab into its time box, the time typed, Tab.
        temperature, hold = case["typed"]
        d.click(gx + ADDED_BOX_X + 20, gy + temp_y(h, 500) - 9)
        time.sleep(0.4)
        d.type(temperature)
        d.key("Tab")
        time.sleep(0.4)
        d.type(hold)
        d.key("Tab")
        time.sleep(0.4)
    # The cycling stage's repetitions.
    d.click(gx + STAGE3_LEFT + REPS_DX, gy + h // 5 - 13)
    time.sleep(0.4)
    d.type(str(CYCLES))
    d.key("Return")
    time.sleep(0.6)
    if case["melt"]:
        d.click(gx + DISSOCIATION[0], gy + h + DISSOCIATION[1])
        time.sleep(0.4)
    s.shot("profile-edited")
    s.step("the profile edited with the mouse and keys")
    return graph


def save(d, main_window, saved):
    before = os.stat(saved).st_mtime_ns
    d.activate(main_window)
    d.key("ctrl+s")
    d.wait(lambda: os.stat(saved).st_mtime_ns != before, "the edited profile to be saved", 20)


def check_saved_profile(saved, step, melt):
    """The profile as the document holds it: the cycling stage of three
    steps, the new one last, and the melt or none."""
    walk = subprocess.run(["/usr/bin/python3", KVR_WALK, "--tpro", saved], capture_output=True, text=True,
                          timeout=60)
    log(walk.stdout.strip())
    hold, temperature = step
    wanted = ["melting %d start %d" % (int(melt), MELT_START), "stage 2 repetitions %d steps 3" % CYCLES,
              "step 1 hold 60 temperature 600", "step 2 hold %d temperature %d" % (hold, temperature)]
    for line in wanted:
        if line not in walk.stdout:
            raise ScenarioFailure(f"the saved profile has no '{line}':\n{walk.stdout}{walk.stderr}")


def warning_sign(d, box):
    """Whether the box shows the yellow warning sign at its left."""
    x, y, _, _ = d.geometry(box)
    _, _, rows = d.screen()
    for yy in range(y, y + 60):
        row = rows[yy]
        for xx in range(x, x + 60):
            r, g, b = row[xx * 3:xx * 3 + 3]
            if r > 200 and g > 170 and b < 90:
                return True
    return False


def refused_start(s, d, main_window, program, saved):
    """Start on a profile the cycler cannot run: a warning box, and after
    OK nothing has started."""
    d.click(*plate.at(d, main_window, *plate.RUN_PANEL["Start"]))
    box = d.wait_window(r"^K4Q KVR$", seconds=30)
    s.shot("start-refused")
    if not warning_sign(d, box):
        raise ScenarioFailure("the box at Start shows no warning sign: not the refusal of the profile")
    d.key("Return")
    d.wait_window(r"^K4Q KVR$", gone=True, seconds=10)

    # What the panel's status said after "Validating method...": cleared,
    # when the start gave up there.
    def after_validating():
        text = info_log(program)
        checked = text.rfind("Validating method...")
        if checked < 0:
            return []
        return [line.rstrip() for line in text[checked:].splitlines()[1:] if "SetGeneralStatus() :" in line]

    said = d.wait(after_validating, "the start to go on from validating the method", 30)
    if not said[0].endswith("SetGeneralStatus() :") or temperature_logs(program):
        raise ScenarioFailure("the start went on with the refused profile:\n" + "\n".join(after_validating()))
    if plate.stop_enabled(d, main_window):
        raise ScenarioFailure("a run started on the refused profile")
    if read_frames(saved):
        raise ScenarioFailure("the document has readings from the refused start")
    s.shot("nothing-started")
    s.step("Start refused with a warning, nothing started")


def run_and_watch(s, d, main_window, melt):
    """Start on the run panel; the panel photographed halfway through the
    cycles and, with the melt, while it melts; waits for the run to end and
    be put away."""
    program = s.program
    d.click(*plate.at(d, main_window, *plate.RUN_PANEL["Start"]))
    d.wait(lambda: plate.stop_enabled(d, main_window), "the run to start", 60)
    running = plate.box_pixels(d, main_window, plate.STATUS_PANE)
    marks = [("cycling", "PCR Reading(%d) taken" % (CYCLES // 2))]
    if melt:
        marks.append(("melting", "Melting Curve Reading"))
    for label, mark in marks:
        d.wait(lambda: mark in info_log(program) or not plate.stop_enabled(d, main_window), f"the run's {label}",
               600)
        s.shot("run-" + label)
    d.wait(lambda: not plate.stop_enabled(d, main_window), "the run to end", 600)
    # Stop greys out before the program has put the run away: the status
    # bar says "Running" until it has.
    d.wait(lambda: plate.box_pixels(d, main_window, plate.STATUS_PANE) != running, "the status bar to leave the run",
           120)
    s.shot("run-ended")


def check_readings(saved, temperature, melt):
    """One reading a cycle, each at the hold of the cycle's last step (stage
    3, step 3); then the melt's, of the stage after it, at temperatures
    that climb from its start to its top."""
    every = read_frames(saved, every_well=True)
    frames = [f[0] for f in every]
    log(f"{len(frames)} frames")
    got = [(f[4], f[5], f[6], f[3]) for f in frames[:CYCLES]]
    expected = [(c, 3, 3, temperature) for c in range(1, CYCLES + 1)]
    if got != expected:
        raise ScenarioFailure(f"the run's readings (cycle, stage, step, temperature) are {got}")
    # Every well of a frame is of its reading: the last cycle's frame once
    # had its later wells marked as the melt's (cycle 0), and the analysis
    # then ended a cycle early.
    mixed = [(n + 1, w[0], w[4]) for n, f in enumerate(every) for w in f if w[4] != f[0][4]]
    if mixed:
        raise ScenarioFailure(f"frames hold wells of another cycle than their first (frame, well, cycle): {mixed[:10]}")
    melting = frames[CYCLES:]
    if not melt:
        if melting:
            raise ScenarioFailure(f"a run without the melt has {len(melting)} readings after its cycles")
        return frames
    stages = sorted({(f[4], f[5]) for f in melting})
    temperatures = [f[3] for f in melting]
    log(f"{len(melting)} melt readings from {temperatures[0] if melting else None} "
        f"to {temperatures[-1] if melting else None}")
    if len(melting) < 20 or stages != [(0, 4)]:
        raise ScenarioFailure(f"the melt has {len(melting)} readings, of the (cycle, stage) {stages}")
    if temperatures != sorted(temperatures) or temperatures[0] < MELT_START or \
            not MELT_TOP - 50 <= temperatures[-1] <= MELT_TOP:
        raise ScenarioFailure(f"the melt's readings are at {temperatures}")
    return frames


def check_temperature_log(program, readings):
    """The run's temperature record: the samples and the block never outside
    the profile's range (a step the cycler lost its way in showed as
    -1279 C), and a line for each reading."""
    logs = temperature_logs(program)
    if len(logs) != 1:
        raise ScenarioFailure(f"the run left {len(logs)} temperature records")
    rows = [line.split(",") for line in read_text(logs[0]).splitlines() if line[:1].isdigit()]
    outside = [r for r in rows if not (ROOM <= int(r[1]) <= HOTTEST and ROOM <= int(r[4]) <= HOTTEST)]
    if not rows or outside:
        raise ScenarioFailure(f"the run logged {len(rows)} temperatures, these (seconds, sample, cover, "
                              f"ambient, block) outside {ROOM}..{HOTTEST}: {outside[:10]}")
    marked = sum(1 for r in rows if len(r) == 6)
    if marked != readings:
        raise ScenarioFailure(f"the temperature record marks {marked} readings; the document holds {readings}")


def analysed_cts(s, d, main_window, program, name):
    """Analyze, the results report, and each well's Ct as exported."""
    plate.analyze(d, main_window)
    plate.click_tab(d, main_window, "Results")
    d.wait(lambda: plate.tab_shown(d, main_window, "Results"), "the Results tab after Analyze", 30)
    plate.click_results_tab(d, main_window, "Report")
    d.wait(lambda: plate.results_tab_shown(d, main_window, "Report"), "the results report", 10)
    s.shot("results-report")
    exported = os.path.join(program.home, "KVR Documents", name + " results.csv")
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
    if sorted(cts) != sorted(WELLS):
        raise ScenarioFailure(f"the results list the wells {sorted(cts)}")
    for well, ct in cts.items():
        if not isinstance(ct, float) or not 5.0 < ct < CYCLES:
            raise ScenarioFailure(f"{well} has the Ct {ct}, not one within the run's {CYCLES} cycles")


def melting_temperatures(path):
    """Each well's temperature at the top of its melt curve's negative
    derivative, from the dissociation export's tables."""
    tables, table = {}, None
    for line in read_text(path).splitlines():
        fields = line.split(",")
        if line.startswith("Well, "):
            table = tables.setdefault(line, {})
        elif table is not None and len(fields) > 1 and fields[0].isdigit():
            table[int(fields[0])] = [float(v) for v in fields[1:]]
    temperatures = tables.get("Well, Temperatures (Reading 1...N)", {})
    derivative = tables.get("Well, Derivative Data (Reading 1...N)", {})
    tms = {}
    for number, values in derivative.items():
        if len(temperatures.get(number, [])) == len(values) and values:
            tms[number] = temperatures[number][values.index(max(values))]
    return tms


def check_melting(program, d, main_window, name):
    """The dissociation export after Analyze: every well's melt curve peaks
    at one temperature (the wells hold one target), inside the melt."""
    exported = os.path.join(program.home, "KVR Documents", name + " dissociation.csv")
    plate.export_dissociation(d, main_window, exported)
    d.wait(lambda: os.path.exists(exported), "the exported dissociation data", 20)
    tms = melting_temperatures(exported)
    log(f"melting temperatures {tms}")
    numbers = sorted(WELL_NUMBERS.values())
    if sorted(tms) != numbers:
        raise ScenarioFailure(f"the dissociation export has melt curves for the wells {sorted(tms)}, not {numbers}")
    low, high = min(tms.values()), max(tms.values())
    if not MELT_START / 10 + 5 < low <= high < MELT_TOP / 10 - 5 or high - low > 1.5:
        raise ScenarioFailure(f"the wells melt from {low} to {high} C, not at one temperature inside the melt")


def run_case(case):
    started = time.monotonic()
    with Scenario("profile", subfolder=case["name"]) as s:
        d = s.display
        program = s.start(simargs=["--scale", SIM_SCALE])
        main_window = s.main_window()
        s.step(f"{case['name']}: the main window is up")
        saved = set_up_plate(s, d, main_window, program, DOCUMENT)
        gx, gy, h = edit_profile(s, d, main_window, case)
        save(d, main_window, saved)
        check_saved_profile(saved, case["step"], case["melt"])
        s.step("the edited profile saved")

        step = case["step"]
        if case.get("refused"):
            refused_start(s, d, main_window, program, saved)
            # The step's temperature typed again, as the box asks.
            temperature, step = case["retyped"]
            d.click(gx + NO_RAMP_BOX_X + 20, gy + temp_y(h, case["step"][1]) - 9)
            time.sleep(0.4)
            d.type(temperature)
            d.key("Return")
            time.sleep(0.6)
            s.shot("profile-changed")
            save(d, main_window, saved)
            check_saved_profile(saved, step, case["melt"])
            s.step("the step changed as the box asked")

        run_and_watch(s, d, main_window, case["melt"])
        frames = check_readings(saved, step[1], case["melt"])
        check_temperature_log(program, len(frames))
        s.step("a reading each cycle at the added step" + (", then the melt's" if case["melt"] else ""))

        analysed_cts(s, d, main_window, program, DOCUMENT)
        if case["melt"]:
            check_melting(program, d, main_window, DOCUMENT)
        s.step("analysed: every well has its Ct" + (" and melts at one temperature" if case["melt"] else ""))
    log(f"{case['name']}: passed in {time.monotonic() - started:.0f} s")


def main():
    # The cases' folders only, none left from an earlier run.
    shutil.rmtree(os.environ.get("ORVEX_DISPLAY_OUT") or os.path.join(os.getcwd(), "display-profile"),
                  ignore_errors=True)
    for case in CASES:
        run_case(case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
