#!/usr/bin/python3
"""Makes fonts/Setup.ttf, the program's icon font (python3-fonttools).

Two spinners of private-use glyphs, each glyph an arc a step further round the circle:
  U+E052..U+E0CB  122 glyphs, a quarter-circle arc
  U+E100..U+E176  119 glyphs, a third-of-a-circle arc
Run from anywhere; the output is committed.
"""
import math
import os
import sys

if __name__ == "__main__" and sys.argv[1:2] in (["-h"], ["--help"]):
    print("usage: resources/fonts/make_setup_font.py [OUT.ttf]   (default: Setup.ttf beside it)\n" + __doc__.rstrip())
    sys.exit(0)

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000
ASCENT, DESCENT = 800, -200
CX, CY = 500, 300  # the middle of the em box
OUTER, INNER = 380, 290
STEPS = 24  # points per arc edge


def arc_glyph(start_deg, sweep_deg):
    """An annular sector, outer edge clockwise then inner edge back (TrueType winding)."""
    pen = TTGlyphPen(None)

    def point(radius, deg):
        rad = math.radians(deg)
        return (round(CX + radius * math.cos(rad)), round(CY + radius * math.sin(rad)))

    outer = [point(OUTER, start_deg - sweep_deg * k / STEPS) for k in range(STEPS + 1)]
    inner = [point(INNER, start_deg - sweep_deg + sweep_deg * k / STEPS) for k in range(STEPS + 1)]
    pen.moveTo(outer[0])
    for p in outer[1:] + inner:
        pen.lineTo(p)
    pen.closePath()
    return pen.glyph()


def empty_glyph():
    return TTGlyphPen(None).glyph()


def spinner(first, count, sweep):
    # Clockwise turning: glyph i starts i/count of a turn further round.
    return [(first + i, arc_glyph(90 - 360.0 * i / count, sweep)) for i in range(count)]


def main(out):
    glyphs = {".notdef": empty_glyph(), "space": empty_glyph()}
    cmap = {0x20: "space"}
    for code, glyph in spinner(0xE052, 122, 90) + spinner(0xE100, 119, 120):
        name = "uni%04X" % code
        glyphs[name] = glyph
        cmap[code] = name
    order = list(glyphs)
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (UPM if name != ".notdef" else 500, 0) for name in order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": "Setup", "styleName": "Regular", "uniqueFontIdentifier": "Setup-Regular",
                       "fullName": "Setup", "psName": "Setup-Regular", "version": "Version 1.000"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    fb.setupPost()
    fb.font["head"].created = fb.font["head"].modified = 0  # the same bytes on every run
    fb.save(out)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "Setup.ttf"))
