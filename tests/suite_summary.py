#!/usr/bin/env python3
"""Prints the short summary that ends `make test`: one line per suite with
its tests passed, failed and skipped, then what was skipped and why (whole
tests, and cases that a passing test left out), then the failed tests, each with the last lines it printed (the log's end
is often all of it that is kept).

    suite_summary.py [--suite NAME STATUS JUNIT]... [--not-run NAME WHY]...

STATUS is the exit status of the suite's configure, build and test steps,
JUNIT the results ctest wrote (--output-junit); a suite whose steps failed
before ctest wrote them is reported as such. Exits 1 when a suite failed.
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

SKIP_LINE = re.compile(r"^\s*(\S+: )?(SKIP|SKIPPED|skipped)\b[ :,]*(.*)$")
# What the case runner says about one case it left out: "SKIP group/name (why)"
# or "SKIPPED group/name: why".
CASE_SKIP = re.compile(r"^SKIP(?:PED)? \S+/.*?(?: \((?P<paren>.*)\)|: (?P<colon>.*))$")
# How much of a failed test's output the summary repeats.
FAILURE_LINES = 15


def read(junit):
    tests = []
    for case in ET.parse(junit).getroot().iter("testcase"):
        out = case.findtext("system-out") or ""
        status = case.get("status")
        kind = {"run": "passed", "fail": "failed"}.get(status, "skipped")
        if kind == "skipped" and not out.strip() and case.find("skipped") is not None:
            out = case.find("skipped").get("message", "")
        tests.append((case.get("name"), kind, out))
    return tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--suite", nargs=3, action="append", default=[], metavar=("NAME", "STATUS", "JUNIT"))
    ap.add_argument("--not-run", nargs=2, action="append", default=[], metavar=("NAME", "WHY"))
    args = ap.parse_args()

    lines, skipped, failed = [], [], []
    bad = False
    width = max(len(s[0]) for s in args.suite + args.not_run)
    for name, status, junit in args.suite:
        status = int(status)
        if not os.path.exists(junit):
            lines.append("%-*s  FAILED before its tests ran (status %d)" % (width, name, status))
            bad = True
            continue
        tests = read(junit)
        count = {k: sum(kind == k for _, kind, _ in tests) for k in ("passed", "failed", "skipped")}
        verdict = "ok" if status == 0 and not count["failed"] else "FAILED"
        bad |= verdict != "ok"
        lines.append("%-*s  %-6s %3d tests: %d passed, %d failed, %d skipped (%s)"
                     % (width, name, verdict, len(tests), count["passed"], count["failed"],
                        count["skipped"], os.path.relpath(os.path.dirname(os.path.abspath(junit)))))
        for test, kind, out in tests:
            if kind == "failed":
                failed.append(("%s %s" % (name, test), out.rstrip().splitlines()[-FAILURE_LINES:]))
                continue
            # What the test left out: cases counted by reason, and any other
            # skip it reports; for a skipped test that says nothing else, its
            # last line.
            cases, said = {}, []
            for line in out.splitlines():
                m = CASE_SKIP.match(line)
                if m:
                    why = m.group("paren") or m.group("colon")
                    cases[why] = cases.get(why, 0) + 1
                elif SKIP_LINE.match(line):
                    said.append(line.strip())
            said += ["%d case%s: %s" % (n, "s" * (n > 1), why) for why, n in sorted(cases.items())]
            if kind == "skipped" and not said:
                said = [out.strip().splitlines()[-1] if out.strip() else "no reason printed"]
            label = "skipped" if kind == "skipped" else "passed, left out"
            skipped += ["%s %s (%s): %s" % (name, test, label, why) for why in said]
    for name, why in args.not_run:
        lines.append("%-*s  SKIPPED: %s" % (width, name, why))

    print("==== test summary ====")
    for line in lines:
        print(line)
    if skipped:
        print("skipped:")
        for line in skipped:
            print("  " + line)
    if failed:
        print("failed:")
        for test, tail in failed:
            print("  " + test)
            for line in tail:
                print("    | " + line[:300])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
