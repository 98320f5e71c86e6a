#!/usr/bin/python3
"""Prints the 140-second report written by records_writexlsx to PDF with a real
spreadsheet program (LibreOffice) and checks the pages: the Chart sheet on one
page with its header block and verdict, then the Data sheet, whose heading row
starts every one of its pages.

usage: check_pdf.py <folder with run140.xlsx> [--picture <png of page 1>]"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
LIMIT = 60  # seconds for the conversion, a first start of the program included


def run(args, timeout):
    # A session of its own, so a conversion that hangs is ended with its helpers.
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise
    return proc.returncode, out.decode(errors="replace")


def main():
    args = sys.argv[1:]
    picture = None
    if "--picture" in args:
        i = args.index("--picture")
        picture = args[i + 1]
        del args[i:i + 2]
    if len(args) != 1:
        print(__doc__)
        return 2
    source = os.path.join(args[0], "run140.xlsx")
    for tool, package in (("soffice", "libreoffice-calc-nogui"), ("pdftotext", "poppler-utils")):
        if not shutil.which(tool):
            print(f"{tool} is not installed (Debian package {package}); skipping")
            return SKIP

    failures = []
    work = tempfile.mkdtemp(prefix="kvr-pdf-")
    try:
        # A profile folder of its own: runs side by side must not share one.
        profile = os.path.join(work, "profile")
        book = shutil.copy(source, work)
        started = time.monotonic()
        try:
            code, out = run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                             "--convert-to", "pdf", "--outdir", work, book], LIMIT)
        except subprocess.TimeoutExpired:
            print(f"FAIL: the conversion took more than {LIMIT} s")
            return 1
        seconds = time.monotonic() - started
        pdf = os.path.join(work, "run140.pdf")
        if code != 0 or not os.path.exists(pdf):
            print(f"FAIL: soffice exited with {code} and no PDF:\n{out}")
            return 1
        print(f"converted in {seconds:.1f} s")
        code, text = run(["pdftotext", "-layout", pdf, "-"], 30)
        if code != 0:
            print(f"FAIL: pdftotext exited with {code}:\n{text}")
            return 1
        pages = [p for p in text.split("\f") if p.strip()]

        def lines(page):
            return [line.strip() for line in page.splitlines() if line.strip()]

        if len(pages) < 3:
            failures.append(f"{len(pages)} page(s); expected the Chart page and at least two Data pages")
        first = pages[0] if pages else ""
        # Page header, header block, verdict, parameters and the chart's titles, all on page 1.
        for expected in ["Valve & Seal 7", "05-03-2024 14:07", "Fixture Name", "SerialNumber", "run140",
                         "Test Result", "Test pass", "Date:", "Parameters", "Unit:", "Pressure Target:",
                         "Vacuum Hold Time:", "Time (s)", "Pressure (kPa)"]:
            if expected not in first:
                failures.append(f"page 1 lacks {expected!r}")
        if "&&" in first:
            failures.append("page 1 shows the header's escaped '&&'")
        if "Test Data" in first:
            failures.append("the Data sheet starts on page 1")
        for number, page in enumerate(pages[1:], start=2):
            head = lines(page)[:1]
            if head != ["Test Data"]:
                failures.append(f"page {number} begins with {head!r}, not the Data sheet's heading")

        if picture and not failures:
            stem = os.path.join(work, "page")
            code, out = run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, stem], 30)
            if code != 0:
                failures.append(f"pdftoppm exited with {code}: {out}")
            else:
                shutil.copy(stem + ".png", picture)
                print(f"page 1 written to {picture}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
