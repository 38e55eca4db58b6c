#!/usr/bin/env python3
"""Checks a run report: it parses as HTML without a single error, holds no
script and fetches nothing, every point of its score and time plots is a row
of its table of frames (and the highest and lowest are drawn), and, given a
shift.lst, its table of frames shows the same shifts in the same order.

usage: check_report.py report.html [shift.lst]
"""
import re
import sys

import html5lib


def named(element, tag):
    """The descendants of `element` called `tag`, the SVG ones in their namespace too."""
    return [e for e in element.iter() if isinstance(e.tag, str) and e.tag.split("}")[-1] == tag]


def axis(svg, horizontal):
    """The drawing's position of a value on one axis, from its tick labels."""
    ticks = []
    for text in named(svg, "text"):
        if text.get("class") != "tick":
            continue
        anchor = text.get("text-anchor")
        if horizontal and anchor == "middle":
            ticks.append((float(text.text), float(text.get("x"))))
        elif not horizontal and anchor == "end":
            ticks.append((float(text.text), float(text.get("y")) - 4))
    (v0, p0), (v1, p1) = ticks[0], ticks[-1]
    return lambda value: p0 + (value - v0) * (p1 - p0) / (v1 - v0)


def vertices(svg):
    for line in named(svg, "polyline"):
        for pair in line.get("points").split():
            x, y = pair.split(",")
            yield float(x), float(y)
    for path in named(svg, "path"):
        if path.get("class") == "dots":
            for x, y in re.findall(r"M([-0-9.]+) ([-0-9.]+)h0", path.get("d")):
                yield float(x), float(y)


def check_plot(tree, title, rows):
    """rows: (job, value) of the table; every drawn point must be one of them."""
    svgs = [svg for svg in named(tree, "svg") if svg.get("aria-label") == title]
    if not rows:
        return None if not svgs else f"{title}: drawn without rows"
    if len(svgs) != 1:
        return f"{title}: {len(svgs)} plots"
    svg = svgs[0]
    px, py = axis(svg, True), axis(svg, False)
    drawn = list(vertices(svg))
    values = dict(rows)
    # Coordinates are written to a tenth of a unit.
    near = lambda a, b: abs(a - b) <= 0.06
    per_unit = 1 / (px(1) - px(0))  # images per unit of the drawing
    for x, y in drawn:
        guess = (x - px(0)) * per_unit
        candidates = range(int(guess - 0.06 * per_unit) - 1, int(guess + 0.06 * per_unit) + 2)
        if not any(job in values and near(px(job), x) and near(py(values[job]), y) for job in candidates):
            return f"{title}: the point ({x}, {y}) is no row of the table"
    for extreme in (max(rows, key=lambda r: r[1]), min(rows, key=lambda r: r[1])):
        if not any(near(py(extreme[1]), y) for _, y in drawn):
            return f"{title}: the value {extreme[1]} of image {extreme[0]} is not drawn"
    if len(drawn) > 2400:  # four per column of the drawing, at most
        return f"{title}: {len(drawn)} points drawn"
    return None


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        tree = parser.parse(data)
    except Exception as error:  # html5lib raises ParseError on the first fault
        print(f"{path}: not well-formed HTML: {error}")
        return 1
    if tree.findall(".//script"):
        print(f"{path}: holds a script")
        return 1
    for element in tree.iter():
        for attribute in ("src", "href"):
            value = element.get(attribute, "")
            if value.startswith(("http:", "https:", "//")):
                print(f"{path}: fetches {value}")
                return 1
    header = ["".join(cell.itertext()) for cell in tree.findall(".//table[@id='frames']//tr")[0].findall("th")]
    table = [["".join(cell.itertext()) for cell in row.findall("td")]
             for row in tree.findall(".//table[@id='frames']//tr")[1:]]
    for title, column in (("Score de recalage par image", "score"), ("Temps de recalage par image", "temps (s)")):
        at = header.index(column)
        rows = [(int(cells[0]), float(cells[at])) for cells in table if cells[2] == "recal\u00e9e"]
        fault = check_plot(tree, title, rows)
        if fault:
            print(f"{path}: {fault}")
            return 1
    if len(sys.argv) > 2:
        rows = []
        for row in tree.findall(".//table[@id='frames']//tr")[1:]:
            cells = ["".join(cell.itertext()) for cell in row.findall("td")]
            if cells[2] == "recal\u00e9e":
                rows.append(f"{cells[3]} {cells[4]}")
        with open(sys.argv[2], encoding="latin-1") as f:
            lines = [" ".join(line.split()[:2]) for line in f if line.strip()]
        if rows != lines:
            print(f"{path}: the table's shifts {rows} are not shift.lst's {lines}")
            return 1
    print(f"{path}: well-formed, self-contained" + (", plots as its table" + (", shifts as in shift.lst" if len(sys.argv) > 2 else "")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
