"""Writes float tables as compact C++ literals for the generated sources under src/data/."""

import numpy as np

LINE_LIMIT = 120
SIGNIFICANT_DIGITS = 8


def literal(value):
    """The shortest literal of at most eight significant digits that the compiler rounds to the same float
    as the eight-digit one."""
    target = np.float32(float(f"{value:.{SIGNIFICANT_DIGITS}g}"))
    if target == 0:
        return "0"
    for digits in range(1, SIGNIFICANT_DIGITS + 1):
        text = f"{float(target):.{digits}g}"
        if np.float32(float(text)) == target:
            break
    if "e+" in text:  # a whole number: write it out
        text = str(int(float(text)))
    return _compact(text)


def _compact(text):
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = f"{mantissa}e{int(exponent)}"
    if text.startswith("0."):
        text = text[1:]
    elif text.startswith("-0."):
        text = "-" + text[2:]
    return text


def rows(values, indent="    "):
    """The literals of a 1-D sequence, comma-separated and wrapped to the line limit, each line ending in a comma."""
    return rows_of_items([literal(value) + "," for value in values], indent)


def braced(values):
    """One brace-enclosed row of literals as items for rows_of_items, so that a long row wraps too."""
    items = [literal(value) + "," for value in values]
    items[0] = "{" + items[0]
    items[-1] = items[-1][:-1] + "},"
    return items


def rows_of_items(items, indent="    "):
    """Items (each ending in a comma) wrapped to the line limit."""
    lines, line = [], indent
    for item in items:
        if len(line) + len(item) > LINE_LIMIT and line != indent:
            lines.append(line)
            line = indent
        line += item
    if line != indent:
        lines.append(line)
    return "\n".join(lines)
