#!/usr/bin/python3
"""Reads the workbooks written by records_writexlsx back with openpyxl and checks
what a spreadsheet user sees: sheets, header block, formats, data rows, chart."""

import os
import re
import sys
import zipfile

try:
    import openpyxl
except ImportError:
    print("openpyxl is not installed; skipping")
    sys.exit(77)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def eq(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def close(actual, expected, what):
    check(isinstance(actual, (int, float)) and abs(actual - expected) < 1e-9,
          f"{what}: expected {expected!r}, got {actual!r}")


def chart_xml(path, expected_charts):
    with zipfile.ZipFile(path) as z:
        charts = [n for n in z.namelist() if re.match(r"xl/charts/chart\d+\.xml$", n)]
        eq(len(charts), expected_charts, f"{path}: number of charts")
        drawings = [n for n in z.namelist() if re.match(r"xl/drawings/drawing\d+\.xml$", n)]
        drawing = z.read(drawings[0]).decode() if drawings else ""
        sheets = {n: z.read(n).decode() for n in z.namelist() if n.startswith("xl/worksheets/sheet")}
        return (z.read(charts[0]).decode() if charts else ""), drawing, sheets


def check_header(path, ws, name, serial, verdict, unit, values, leak_rate=None):
    eq(ws.title, "Chart", f"{path}: first sheet")
    expected = {
        "A1": "Fixture Name", "A2": name, "D1": "SerialNumber", "D2": serial,
        "G1": "Test Result", "G2": verdict, "A4": "Date: ", "B4": "05-03-2024 14:07",
        "A6": "Parameters", "A7": "Unit: ", "B7": unit,
        "A9": "Pressure Target: ", "A10": "Pressure Min.: ", "A11": "Pressure Hold Time: ",
        "A13": "Vacuum Target: ", "A14": "Vacuum Min.: ", "A15": "Vacuum Hold Time: ",
    }
    for cell, text in expected.items():
        eq(ws[cell].value, text, f"{path}: Chart!{cell}")
    for cell, number in zip(["B9", "B10", "B11", "B13", "B14", "B15"], values):
        if number is None:
            eq(ws[cell].value, None, f"{path}: Chart!{cell}")
        else:
            close(ws[cell].value, number, f"{path}: Chart!{cell}")
    for row in (5, 8, 12):
        eq([c.value for c in ws[row]], [None] * len(ws[row]), f"{path}: Chart row {row} empty")
    # The leak rate row only for a run with a measured hold; nothing below it.
    if leak_rate is None:
        eq([ws["A16"].value, ws["B16"].value], [None, None], f"{path}: no leak rate row")
    else:
        eq([ws["A16"].value, ws["B16"].value], ["Leak Rate: ", leak_rate], f"{path}: leak rate row")
        eq((ws["B16"].font.name, ws["B16"].font.b), ("Arial Black", True), f"{path}: Chart!B16 font")
    check(all(c.value is None for r in ws.iter_rows(min_row=17) for c in r), f"{path}: cells below row 16")
    eq(sorted(str(r) for r in ws.merged_cells.ranges),
       sorted(["A1:C1", "A2:C3", "D1:F1", "D2:F3", "G1:I1", "G2:I3", "B4:I4", "A6:C6"]),
       f"{path}: Chart merges")
    width = ws.column_dimensions["A"].width
    check(width is not None and 20 <= width < 21, f"{path}: column A width {width!r}")

    for cell in ["A2", "D2", "G2", "B7", "B9", "B10", "B11", "B13", "B14", "B15"]:
        c = ws[cell]
        if c.value is None:
            continue
        eq((c.font.name, c.font.sz, c.font.b), ("Arial Black", 12, True), f"{path}: Chart!{cell} font")
        eq((c.alignment.horizontal, c.alignment.vertical), ("center", "center"), f"{path}: Chart!{cell} alignment")
    for cell in ["A1", "D1", "G1", "A6"]:
        c = ws[cell]
        eq((c.alignment.horizontal, c.alignment.vertical), ("center", "center"), f"{path}: Chart!{cell} alignment")
        check(not c.font.b and c.font.name != "Arial Black", f"{path}: Chart!{cell} heading is not bold")
    for cell in ["A4", "B4", "A7", "A9"]:
        c = ws[cell]
        eq((c.alignment.horizontal, c.font.b), (None, False), f"{path}: Chart!{cell} default format")


def check_book(folder, file, name, serial, verdict, unit, values, samples, leak_rate=None):
    path = os.path.join(folder, file)
    wb = openpyxl.load_workbook(path)
    eq(wb.sheetnames, ["Chart", "Data"], f"{file}: sheet names")
    eq(wb.active.title, "Chart", f"{file}: opens on")
    check_header(file, wb["Chart"], name, serial, verdict, unit, values, leak_rate)

    data = wb["Data"]
    eq(data["A1"].value, "Test Data", f"{file}: Data!A1")
    eq((data["A1"].alignment.horizontal, data["A1"].alignment.vertical), ("center", "center"),
       f"{file}: Data!A1 alignment")
    eq([str(r) for r in data.merged_cells.ranges], ["A1:B1"], f"{file}: Data merges")
    eq(data.max_row, len(samples) + 1, f"{file}: Data rows")
    for i, sample in enumerate(samples):
        eq(data.cell(row=i + 2, column=1).value, i + 1, f"{file}: Data!A{i + 2}")
        if sample is None:
            eq(data.cell(row=i + 2, column=2).value, None, f"{file}: Data!B{i + 2}")
        else:
            close(data.cell(row=i + 2, column=2).value, sample, f"{file}: Data!B{i + 2}")

    chart, drawing, sheets = chart_xml(path, 1 if samples else 0)
    series = re.findall(r"<c:ser>.*?</c:ser>", chart, re.S)
    if samples:
        check("<c:scatterChart>" in chart, f"{file}: chart is not a scatter chart")
        eq(len(series), 1, f"{file}: number of series")
        ser = series[0] if series else ""
        last = len(samples) + 1
        eq(re.findall(r"<c:yVal>.*?<c:f>(.*?)</c:f>", ser, re.S), [f"Data!$B$2:$B${last}"], f"{file}: series values")
        eq(re.findall(r"<c:xVal>.*?<c:f>(.*?)</c:f>", ser, re.S), [f"Data!$A$2:$A${last}"], f"{file}: series x values")
    else:
        # No samples, no series: the workbook library places no chart without one.
        eq(len(series), 0, f"{file}: number of series")
        return
    # The chart spans default-sized cells (64 x 20 pixels) from D6; its size follows from the anchor.
    corners = [tuple(int(v) for v in m) for m in re.findall(
        r"<xdr:(?:from|to)><xdr:col>(\d+)</xdr:col><xdr:colOff>(\d+)</xdr:colOff>"
        r"<xdr:row>(\d+)</xdr:row><xdr:rowOff>(\d+)</xdr:rowOff>", drawing)]
    eq(len(corners), 2, f"{file}: chart anchor corners")
    if len(corners) == 2:
        (c0, co0, r0, ro0), (c1, co1, r1, ro1) = corners
        eq((c0, co0, r0, ro0), (3, 0, 5, 0), f"{file}: chart anchor (D6)")
        size = ((c1 - c0) * 64 + (co1 - co0) / 9525, (r1 - r0) * 20 + (ro1 - ro0) / 9525)
        eq(size, (800, 400), f"{file}: chart size in pixels")
    for sheet, xml in sheets.items():
        check(not re.search(r"<v>[^<]*(nan|inf)", xml, re.I), f"{file}: {sheet} holds a non-number value")


def run140_curve():
    """The samples writexlsxfixtures.cpp gives its 140-second run, as floats."""
    import math
    import struct
    f32 = lambda v: struct.unpack("f", struct.pack("f", v))[0]
    return [f32(30.0 * (1.0 - math.exp(-t / 6.0)) - 0.01 * max(0, t - 30) if t < 120
                else 29.0 * math.exp(-(t - 120) / 3.0)) for t in range(140)]


def cell_row(ref):
    return int(re.sub(r"[^0-9]", "", ref))


def check_printing(folder, file, name, unit, samples):
    """The Chart sheet prints on one landscape page, header block and chart;
    the Data sheet repeats its heading row; the chart reads as a curve."""
    path = os.path.join(folder, file)
    wb = openpyxl.load_workbook(path)
    ws, data = wb["Chart"], wb["Data"]
    eq(ws.page_setup.orientation, "landscape", f"{file}: Chart orientation")
    eq(ws.sheet_properties.pageSetUpPr.fitToPage, True, f"{file}: Chart fit to page")
    # 1 is the default and may be left out of the file.
    eq((ws.page_setup.fitToWidth or 1, ws.page_setup.fitToHeight or 1), (1, 1), f"{file}: Chart pages wide, tall")
    areas = ws.print_area if isinstance(ws.print_area, list) else [ws.print_area]
    eq(len(areas), 1, f"{file}: Chart print areas")
    area = (areas[0] or "").replace("$", "")
    last_used = max(c.row for r in ws.iter_rows() for c in r if c.value is not None)
    # The whole header block, whatever rows it holds, and the chart (D6, 800 x 400
    # pixels over cells of 64 x 20: up to column P, row 25).
    if samples:
        eq(area, f"A1:P{max(25, last_used)}", f"{file}: Chart print area")
    else:
        eq(area, f"A1:I{last_used}", f"{file}: Chart print area")
    check(cell_row(area.split(":")[-1] or "0") >= last_used, f"{file}: print area ends above row {last_used}")
    eq(data.print_title_rows, "$1:$1", f"{file}: Data rows repeated on each page")
    left = ws.oddHeader.left.text or ""
    header = f"&L{left}&R{ws.oddHeader.right.text}"
    # Excel counts characters; all of the name when it fits, else as much as fits, never half an "&&".
    check(len(header) <= 255, f"{file}: page header of {len(header)} characters")
    check(left == name.replace("&", "&&") or (len(header) >= 254 and
          name.replace("&", "&&").startswith(left) and left.count("&") % 2 == 0),
          f"{file}: page header, left: {left!r}")
    eq(ws.oddHeader.right.text, ws["B4"].value, f"{file}: page header shows the report's date")

    charts = ws._charts
    eq(len(charts), 1 if samples else 0, f"{file}: charts read by openpyxl")
    if not charts:
        return
    chart = charts[0]
    eq(type(chart).__name__, "ScatterChart", f"{file}: chart type")
    eq(len(chart.series), 1, f"{file}: chart series")
    series = chart.series[0]
    # openpyxl reads symbol "none" as None; a series without a marker element gets Excel's default markers.
    check(series.marker is not None and series.marker.symbol is None, f"{file}: curve drawn without markers")
    check(series.spPr is None or series.spPr.ln is None or not series.spPr.ln.noFill, f"{file}: curve has a line")
    eq(chart.legend, None, f"{file}: legend")
    title = lambda axis: "".join(r.t for p in axis.title.tx.rich.p for r in (p.r or [])) if axis.title else None
    eq(title(chart.x_axis), "Time (s)", f"{file}: x axis title")
    eq(title(chart.y_axis), f"Pressure ({unit})" if unit else "Pressure", f"{file}: y axis title")
    eq(chart.x_axis.scaling.min, 0, f"{file}: x axis starts at")


def main():
    if len(sys.argv) != 2:
        print("usage: check_xlsx.py <folder>")
        return 2
    folder = sys.argv[1]
    kpa = [30, 28.5, 10, -50, -45.5, 5]
    psi = 0.145038
    check_book(folder, "three.xlsx", "Valve-7 \u00d8", "three", "Pressure fail", "kPa", kpa, [1.5, 12.25, -3.0])
    check_book(folder, "empty.xlsx", "Valve-7", "empty", "Pressure fail", "kPa", kpa, [])
    check_book(folder, "ABC123.xlsx", "S", "ABC123", "Pressure fail", "kPa", kpa, [1.0])
    check_book(folder, "AB.12.xlsx", "S", "AB", "Pressure fail", "kPa", kpa, [1.0])
    check_book(folder, "psi.xlsx", "Valve-7", "psi", "Pressure fail", "psi",
               [100 * psi, 28.5 * psi, 30, -50 * psi, -45.5 * psi, 5], [100 * psi, -20 * psi])
    # The scaled target against the literal figure, not against the same product.
    psi_book = openpyxl.load_workbook(os.path.join(folder, "psi.xlsx"))
    close(psi_book["Chart"]["B9"].value, 14.5038, "psi.xlsx: 100 kPa shown in psi")
    eq(psi_book["Chart"]["B11"].value, 30, "psi.xlsx: hold time not scaled")
    check_book(folder, "nonfinite.xlsx", "N", "nonfinite", "Pressure fail", "kPa",
               [None, 28.5, 10, -50, -45.5, 5], [1.0, None, None])
    check_book(folder, "replaced.xlsx", "New", "replaced", "Pressure fail", "kPa", kpa, [5.0])
    check_book(folder, "leak.xlsx", "L", "leak", "Pressure fail", "kPa", kpa, [30.0], "12.3 Pa/s")
    check_book(folder, "leaks.xlsx", "L", "leaks", "Pressure fail", "kPa", kpa, [30.0], "P 12.3 / V 4.56 Pa/s")

    check_book(folder, "run140.xlsx", "Valve & Seal 7", "run140", "Test pass", "kPa", kpa, run140_curve())
    for file, name, unit, samples in [("run140.xlsx", "Valve & Seal 7", "kPa", 140), ("three.xlsx", "Valve-7 \u00d8", "kPa", 3),
                                      ("empty.xlsx", "Valve-7", "kPa", 0), ("psi.xlsx", "Valve-7", "psi", 2),
                                      ("leaks.xlsx", "L", "kPa", 1), ("longname.xlsx", "Valve & \u00d8\U0001F600 " * 30, "kPa", 1)]:
        check_printing(folder, file, name, unit, samples)

    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
