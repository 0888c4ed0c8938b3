#!/usr/bin/env python3
"""Reads `perf script -F pid,tid,ip,sym,dso` (call graphs) from stdin and
prints the share of the program's samples (every thread of the first
process, not the programs it starts) spent under the document's analysis
after a frame, split by what inside it took them."""
import re
import sys
from collections import Counter

# The analysis a document asks its application for: the application's
# entry for AP_CMD_ANALYZE (CSHDoc::Analyze ends in a tail call into it, so
# its own frame is not always on the stack).
ENTRY = re.compile(r"CAPInternal::OnAnalyzeCommand|CSHDoc::Analyze\b")
# What inside it a sample went to: the innermost frame that matches one of
# these (a host request the engine makes counts as the hub's, a repaint a
# viewer's populate causes as a repaint).
PARTS = [
    ("engine (analysis/)", re.compile(r"libkx\.so")),
    ("viewer repopulate", re.compile(r"::Populate\b|PopulateHelper")),
    ("viewer repaint", re.compile(r"::DoDraw\b|::OnPaint\b|QWidget::repaint|paintEvent|RedrawWindow|UpdateWindow")),
    ("hub requests", re.compile(r"^CSHDoc::DoCommand")),
]


def samples(stream):
    pid, frames = None, []
    for line in stream:
        line = line.rstrip("\n")
        if not line.strip():
            if pid is not None:
                yield pid, frames
            pid, frames = None, []
        elif not line.startswith("\t"):
            # "pid/tid", right-aligned
            pid, frames = int(line.split()[0].split("/")[0]), []
        else:
            parts = line.split(None, 1)
            if len(parts) == 2:
                frames.append(parts[1])
    if pid is not None:
        yield pid, frames


def main():
    total = 0
    under = 0
    parts = Counter()
    first = None
    for pid, frames in samples(sys.stdin):
        if first is None:
            first = pid
        if pid != first:
            continue
        total += 1
        # frames run leaf first; find the outermost entry
        outer = None
        for i, f in enumerate(frames):
            if ENTRY.search(f):
                outer = i
        if outer is None:
            continue
        under += 1
        part = "other (application, framework)"
        for f in frames[:outer]:
            hit = next((name for name, pattern in PARTS if pattern.search(f)), None)
            if hit:
                part = hit
                break
        parts[part] += 1
    if not total:
        sys.exit("no samples")
    print(f"samples of the program: {total}")
    print(f"under the analysis after a frame: {under} ({100.0 * under / total:.1f} %)")
    for name, n in parts.most_common():
        print(f"  {name:32s} {n:6d} ({100.0 * n / total:.1f} % of the program)")


if __name__ == "__main__":
    main()
