#!/usr/bin/env python3
"""A labeller written outside the project, in plain Python 3, that keeps the
labeller contract and so runs next to the built-in labellers:

    two_pass.py INPUT [OUTPUT]

INPUT (a plain bitmap) and OUTPUT (the label image, a plain grey map) are
names under the folder in LABELBENCH_BASE_DIR, which labelbench sets for
every program it starts; run by hand without it, names are taken as given.
The two outer rows and columns are background whatever the file holds.
Prints the labelling time in milliseconds and nothing else; a failure is one
line on standard error and exit status 1.

The method: two passes over the runs of foreground pixels. The first joins
each run to the runs of the row above that touch it, edge or corner, in a
union-find forest; the second numbers the classes from 1.
"""
import os
import re
import sys
import time
from array import array

NAME = "two_pass.py"
FRAME = 2  # outer rows and columns that are background by contract
RUN = re.compile(rb"1+")
NOT_PIXEL = bytes(b for b in range(256) if b not in b"01")


def fail(path, reason):
    sys.stderr.write(f"{NAME}: {path}: {reason}\n")
    sys.exit(1)


def read_bitmap(path):
    """The image as (width, height, pixels): one bytes object of b'0'/b'1'."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        fail(path, e.strerror)
    # The first line: a two-character magic word, then perhaps the size.
    end = data.find(b"\n")
    end = len(data) if end < 0 else end
    line = data[2:end]
    if not line.strip() or line.lstrip().startswith(b"#"):
        # The size is on the first later line that is not a comment.
        while True:
            start = end + 1
            if start >= len(data):
                fail(path, "no image size in the header")
            end = data.find(b"\n", start)
            end = len(data) if end < 0 else end
            line = data[start:end]
            if not line.startswith(b"#"):
                break
    size = re.match(rb"\s*(\d+)\s+(\d+)", line)
    if not size:
        fail(path, "no image size in the header")
    width, height = int(size.group(1)), int(size.group(2))
    if width < 2 or height < 2 or width * height > 2**31 - 1:
        fail(path, f"image size {width} x {height} out of range")
    pixels = data[end + 1:].translate(None, NOT_PIXEL)
    if len(pixels) < width * height:
        fail(path, f"truncated pixel data: {width * height} pixels expected, {len(pixels)} found")
    return width, height, pixels[:width * height]


def find(parent, x):
    while parent[x] != x:
        parent[x] = parent[parent[x]]
        x = parent[x]
    return x


def working_memory(width, height):
    """The row lists and the label tables, made and cleared before the clock
    as the built-in labellers make theirs: a row holds at most one run in
    two of its pixels, so an image has fewer provisional labels than half
    its pixels."""
    most = (width // 2 + 1) * height + 2
    return [[] for _ in range(height)], array("i", bytes(4 * most)), array("i", bytes(4 * most))


def label(width, height, pixels, rows, parent, final):
    """Per row, a list of (start, end, label) runs; and the component count.
    `rows`, `parent` and `final` come from working_memory()."""
    labels = 0
    above = []
    for r in range(FRAME, height - FRAME):
        base = r * width
        inner = pixels[base + FRAME:base + width - FRAME]
        runs = []
        k = 0
        for m in RUN.finditer(inner):
            s, e = m.start() + FRAME, m.end() + FRAME
            # Runs of the row above that end before column s-1 touch no later run either.
            while k < len(above) and above[k][1] < s:
                k += 1
            mine = 0
            j = k
            while j < len(above) and above[j][0] <= e:
                other = find(parent, above[j][2])
                if mine == 0:
                    mine = other
                elif other != mine:
                    if other < mine:
                        mine, other = other, mine
                    parent[other] = mine
                j += 1
            if mine == 0:
                labels += 1
                mine = labels
                parent[mine] = mine
            runs.append((s, e, mine))
        rows[r] = runs
        above = runs
    count = 0
    for x in range(1, labels + 1):
        root = find(parent, x)
        if final[root] == 0:
            count += 1
            final[root] = count
        final[x] = final[root]
    for r, runs in enumerate(rows):
        rows[r] = [(s, e, final[p]) for s, e, p in runs]
    return rows, count


def write_labels(path, width, height, rows, count):
    zero = "   0 "
    try:
        with open(path, "w") as f:
            f.write(f"P2\n{width} {height}\n{count}\n")
            for r in range(height):
                parts = []
                at = 0
                for s, e, lab in rows[r]:
                    parts.append(zero * (s - at))
                    parts.append(("%4d " % lab) * (e - s))
                    at = e
                parts.append(zero * (width - at))
                parts.append("\n")
                f.write("".join(parts))
    except OSError as e:
        fail(path, e.strerror)


def main(argv):
    if len(argv) not in (2, 3) or argv[1] in ("-h", "--help"):
        sys.stderr.write(f"usage: {NAME} INPUT [OUTPUT]   (names under LABELBENCH_BASE_DIR)\n")
        return 2
    base = os.environ.get("LABELBENCH_BASE_DIR", "")
    width, height, pixels = read_bitmap(base + argv[1])
    rows, parent, final = working_memory(width, height)
    start = time.perf_counter()
    rows, count = label(width, height, pixels, rows, parent, final)
    ms = (time.perf_counter() - start) * 1000.0
    if len(argv) == 3:
        write_labels(base + argv[2], width, height, rows, count)
    sys.stdout.write("%.6f" % ms)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
