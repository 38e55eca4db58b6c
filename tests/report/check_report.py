#!/usr/bin/env python3
"""Checks a run report: it parses as HTML without a single error, holds no
script and fetches nothing, and, given a shift.lst, its table of frames shows
the same shifts in the same order.

usage: check_report.py report.html [shift.lst]
"""
import sys

import html5lib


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
    print(f"{path}: well-formed, self-contained" + (", shifts as in shift.lst" if len(sys.argv) > 2 else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
