#!/usr/bin/python3
"""Reads a saved plate-read document for the independent references of the
plate-read assays, through the model's own Python chunk walker
(model/tests/kvr_walk.py): the structure is checked by the walker first, and
only what it accepted is read here.

What a reference needs of a document:
  - header: assay type, run kind, plate geometry;
  - GLBL: the pre-read and post-read flags and the passive reference;
  - Conf: the stored call confidence (None when absent);
  - the plate setup: per well its sample name, whether it is in use (not
    omitted) and its detector slots (detector, task, quantity, use);
  - DETL: every detector's reporter, quencher and locus (the marker of a
    genotyping detector);
  - CALI/PDYE: the pure dye spectra by (dye, well from 0);
  - RAWa: every read well's four filter readings per frame (None where the
    frame holds no reading of the well).

numpy is needed only for unmix() and the values built on it.

Usage: plate_read.py FILE [--pre]   lists every set-up slot with its value
(Delta Rn with --pre and a pre-read, else Rn at the post-read).
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "model", "tests"))
import kvr_walk  # noqa: E402

Damaged = kvr_walk.Damaged

# Where a well record keeps the four emission filters' readings (u16 words
# after its 8-word head).
RECORD_BYTES = 80
FILTER_FIRST = 24
FILTERS = 4


class Slot:
    def __init__(self, detector="", task="", quantity=0.0, use=1):
        self.detector, self.task, self.quantity, self.use = detector, task, quantity, use

    def __repr__(self):
        return "Slot(%r, %r)" % (self.detector, self.task)


class Well:
    def __init__(self, number, row, column, in_use):
        self.number, self.row, self.column, self.in_use = number, row, column, in_use
        self.sample = ""
        self.slots = []

    @property
    def name(self):
        return "%s%d" % (chr(ord("A") + self.row), self.column + 1)


class Detector:
    def __init__(self):
        self.name = self.reporter = self.quencher = self.locus = ""


class PlateReadDocument:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        top = kvr_walk.walk(data)
        self._data = data
        self.assay = data[8:12].decode("latin-1")
        self.run_kind = data[12:16].decode("latin-1")
        self.rows, self.columns = struct.unpack(">HH", data[20:24])
        self.plate_size = self.rows * self.columns
        self.pre_read = self.post_read = False
        self.passive = ""
        self.confidence = None
        self.wells = {}
        self.detectors = {}
        self.pure_dyes = {}
        self.readings = {}
        self.frames = 0
        self._unmixed = {}
        for depth, pos, tag, size in top:
            if depth != 0:
                continue
            body = pos + 8
            if tag == "GLBL":
                self._global(body, size)
            elif tag == "Conf":
                (self.confidence,) = struct.unpack("<f", data[body:body + 4])
            elif tag == "CNTL":
                for _, p, t, s in self._children(body, size):
                    if t == "CELS":
                        self._cells(p + 8, s)
            elif tag == "CELS":
                self._cells(body, size)
            elif tag == "DETL":
                self._detectors(body, size)
            elif tag == "CALI":
                for _, p, t, s in self._children(body, size):
                    if t == "PDYE":
                        self._pure_dyes(p + 8, s)
            elif tag == "RAWa":
                self._raw(body, size)

    # ---- chunks ----
    def _children(self, body, size, head=2):
        found = []
        kvr_walk.walk_chunks(self._data, body + head, body + size, 1, found)
        return [c for c in found if c[0] == 1]

    def _text(self, pos, size):
        return self._data[pos + 8:pos + 8 + size].rstrip(b"\0").decode("latin-1")

    def _global(self, body, size):
        for _, p, t, s in self._children(body, size):
            if t == "PRER":
                self.pre_read = self._data[p + 8] != 0
            elif t == "POSR":
                self.post_read = self._data[p + 8] != 0
            elif t == "RefN":
                self.passive = self._text(p, s)

    def _cells(self, body, size):
        for _, p, t, s in self._children(body, size):
            if t != "CELL":
                continue
            row, column = struct.unpack(">HH", self._data[p + 10:p + 14])
            well = Well(row * self.columns + column + 1, row, column, self._data[p + 14] != 0)
            for _, q, u, z in self._children(p + 8, s, kvr_walk.CELL_HEAD):
                if u == "NAME":
                    well.sample = self._text(q, z)
                elif u == "DETT":
                    slot = Slot()
                    for _, r, v, y in self._children(q + 8, z):
                        if v == "DNAM":
                            slot.detector = self._text(r, y)
                        elif v == "TASK":
                            slot.task = self._text(r, y)
                        elif v == "QANT":
                            (slot.quantity,) = struct.unpack("<f", self._data[r + 8:r + 12])
                        elif v == "DUSE":
                            slot.use = self._data[r + 8]
                    well.slots.append(slot)
            self.wells[well.number] = well

    def _detectors(self, body, size):
        for _, p, t, s in self._children(body, size):
            if t != "DETX":
                continue
            d = Detector()
            for _, q, u, z in self._children(p + 8, s):
                if u == "DETN":
                    d.name = self._text(q, z)
                elif u == "DYER":
                    d.reporter = self._text(q, z)
                elif u == "DYEQ":
                    d.quencher = self._text(q, z)
                elif u == "LOCS":
                    d.locus = self._text(q, z)
            self.detectors[d.name] = d

    def _pure_dyes(self, body, size):
        data = self._data
        (count,) = struct.unpack(">H", data[body + 8:body + 10])
        pos = body + 72
        for _ in range(count):
            _, _, number = struct.unpack(">HHH", data[pos:pos + 6])
            length = data[pos + 8]
            name = data[pos + 9:pos + 9 + length].rstrip(b"\0").decode("latin-1")
            pos += 9 + length + 6
            n = data[pos]
            values = struct.unpack("<%df" % n, data[pos + 1:pos + 1 + 4 * n])
            pos += 1 + 4 * n
            # The first equal entry wins, as the program's search finds it.
            self.pure_dyes.setdefault((name, number), list(values[:FILTERS]))

    def _raw(self, body, size):
        data = self._data
        (n,) = struct.unpack(">H", data[body + 16:body + 18])
        numbers = struct.unpack(">%dH" % n, data[body + 18:body + 18 + 2 * n])
        start = body + 18 + 2 * n
        self.frames = (size - 18 - 2 * n) // (RECORD_BYTES * n) if n else 0
        for i, number in enumerate(numbers):
            per_frame = []
            for f in range(self.frames):
                at = start + RECORD_BYTES * (f * n + i)
                (head,) = struct.unpack(">H", data[at:at + 2])
                words = struct.unpack(">%dH" % FILTERS, data[at + 16 + 2 * FILTER_FIRST:at + 16 + 2 * (FILTER_FIRST + FILTERS)])
                # A record whose first word is 0 holds no reading.
                per_frame.append(list(words) if head != 0 else None)
            self.readings[number] = per_frame

    # ---- what the plate-read applications take from it ----
    def read_indices(self, pre_used=True):
        """(pre, post): the frames of the pre-read and the post-read, -1 for
        none; the pre-read only when it is used."""
        pre = post = -1
        if self.pre_read:
            pre = 0
            if self.post_read:
                post = 1
        elif self.post_read:
            post = 0
        if not pre_used:
            pre = -1
        return pre, post

    def reporter(self, detector):
        d = self.detectors.get(detector)
        return d.reporter if d else ""

    def well_dyes(self, number):
        """The dyes a well is unmixed into, as the program lists them: its
        detectors' reporters and quenchers (each once, "(none)" left out),
        the passive reference, and FAM beside a ROX passive when no FAM or
        SYBR is there (the dye bleeds into the passive's filters)."""
        def named(dye):
            return dye and dye.upper() not in ("(NONE)", "<NONE>")
        dyes = []
        slots = [s for s in self.wells[number].slots if s.detector]
        for s in slots:
            d = self.detectors.get(s.detector)
            for dye in (d.reporter, d.quencher) if d else ():
                if named(dye) and dye not in dyes:
                    dyes.append(dye)
        if slots and named(self.passive) and self.passive not in dyes:
            dyes.append(self.passive)
            if "ROX" in dyes and "FAM" not in dyes and "SYBR" not in dyes:
                dyes.append("FAM")
        return sorted(dyes)

    def spectrum(self, dye, number):
        """The dye's pure spectrum for the well, negatives as 0 and scaled to
        its largest value; None when the document has none."""
        values = self.pure_dyes.get((dye, number - 1))
        if values is None:
            return None
        v = [x if x > 0 else 0.0 for x in values]
        top = max(v)
        return [x / top for x in v] if top not in (0.0, 1.0) else v

    def unmix(self, number, dyes=None):
        """Per frame the well's dye components by numpy least squares over
        the pure spectra ({dye: amount}, None for a frame without reading);
        None when the well cannot be unmixed (unread, omitted, a spectrum
        missing)."""
        key = (number, tuple(dyes or ()))
        if key not in self._unmixed:
            self._unmixed[key] = self._unmix(number, dyes)
        return self._unmixed[key]

    def _unmix(self, number, dyes):
        import numpy
        well = self.wells.get(number)
        frames = self.readings.get(number)
        if well is None or not well.in_use or not frames or frames[0] is None:
            return None
        dyes = dyes or self.well_dyes(number)
        columns = [self.spectrum(d, number) for d in dyes]
        if not dyes or any(c is None for c in columns):
            return None
        a = numpy.array(columns, dtype=float).T
        out = []
        for reading in frames:
            if reading is None:
                out.append(None)
                continue
            x = numpy.linalg.lstsq(a, numpy.array(reading, dtype=float), rcond=None)[0]
            out.append(dict(zip(dyes, (float(v) for v in x))))
        return out

    def rn(self, number, reporter, frame):
        """The reporter over the passive reference at one frame (the
        reporter alone where the passive amount is 0 or absent); None
        without a value."""
        comp = self.unmix(number)
        if comp is None or frame < 0 or frame >= len(comp) or comp[frame] is None or reporter not in comp[frame]:
            return None
        passive = comp[frame].get(self.passive, 1.0) or 1.0
        return comp[frame][reporter] / passive

    def value(self, number, reporter, pre_used=True):
        """What a plate-read analysis takes of a well: Delta Rn (post-read
        Rn less pre-read Rn) when the pre-read is used, else the post-read
        Rn; None without a value."""
        pre, post = self.read_indices(pre_used)
        if post == -1:
            return None
        v = self.rn(number, reporter, post)
        if v is None or pre == -1:
            return v
        p = self.rn(number, reporter, pre)
        return None if p is None else v - p


def read(path):
    """The document at path; raises Damaged when the walker refuses it."""
    return PlateReadDocument(path)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    doc = read(argv[1])
    pre_used = "--pre" in argv[2:]
    print("%s %s %dx%d pre %d post %d passive %s confidence %s frames %d" %
          (doc.assay, doc.run_kind, doc.rows, doc.columns, doc.pre_read, doc.post_read, doc.passive,
           doc.confidence, doc.frames))
    for number in sorted(doc.wells):
        w = doc.wells[number]
        for k, s in enumerate(w.slots):
            v = doc.value(number, doc.reporter(s.detector), pre_used)
            print("%s,%d,%s,%s,%s,%s,%s" % (w.name, k, w.sample, s.detector, s.task, int(w.in_use),
                                          "" if v is None else "%.9g" % v))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
