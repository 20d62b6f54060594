#!/usr/bin/python3
"""Runs the example commands of the user documentation as they are shown and
checks that the references name everything the module accepts.

Usage: check_examples.py MINIHOST SOURCE_DIR

Every line of a fenced code block (```) in README.md, docs/*.md,
tools/README.md and bench/README.md that starts with "./run.sh " is an
example: it runs through bash from the source directory with ./run.sh
standing for the built minihost (run.sh only builds minihost and runs it),
and must exit 0 and print only numbers, statuses, the missing value "." and
macro lines, at least one of them a number. Then every keyword of
rand/keyword_table.cpp must have a section in docs/keywords.md and an
example, and every engine name of rng/select.cpp must appear in
docs/engines.md and in minihost --help.
"""
import glob
import os
import re
import shlex
import subprocess
import sys

minihost, root = sys.argv[1], sys.argv[2]
DOCS = ["README.md", "tools/README.md", "bench/README.md"] + sorted(
    os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
NUMBER = re.compile(r"^-?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?$")
STATUS = re.compile(r"^0x[0-9A-F]+$")
MACRO = re.compile(r"^SYS[A-Z]+= *\d+$")
failures = []


def examples(path):
    inside = False
    for number, line in enumerate(open(os.path.join(root, path), encoding="utf-8"), 1):
        if line.startswith("```"):
            inside = not inside
        elif inside and line.startswith("./run.sh "):
            yield number, line.rstrip("\n")


def check_output(text):
    """None when the output is what an example may print, else why not."""
    values = 0
    for line in text.splitlines():
        if MACRO.match(line):
            continue
        for field in line.split("\t"):
            if NUMBER.match(field):
                values += 1
            elif not (field == "." or STATUS.match(field)):
                return "unexpected field %r" % field
    return None if values else "no number in the output"


commands = []
for path in DOCS:
    for number, line in examples(path):
        commands.append(line)
        command = shlex.quote(minihost) + line[len("./run.sh"):]
        r = subprocess.run(["bash", "-c", command], cwd=root, capture_output=True, text=True, timeout=120)
        why = "exit %d" % r.returncode if r.returncode != 0 else check_output(r.stdout)
        if why:
            failures.append("%s:%d: %s: %s\n%s%s" % (path, number, line, why, r.stdout, r.stderr))
if len(commands) < 40:
    failures.append("only %d examples found" % len(commands))

source = open(os.path.join(root, "rand", "keyword_table.cpp")).read()
keywords = re.findall(r'^\s*\{\d+, \d+, "([A-Z]+)"', source, re.M)
reference = open(os.path.join(root, "docs", "keywords.md"), encoding="utf-8").read()
headings = set(re.findall(r"\b[A-Z]+\b", " ".join(re.findall(r"^### (.*)$", reference, re.M))))
# The words of the examples: keywords stand between blanks, commas, quotes
# and the \n of a script given on standard input.
used = set(re.split(r"[\s,'$?]+|\\n", " ".join(commands)))
for k in keywords:
    if k not in headings:
        failures.append("docs/keywords.md has no section for %s" % k)
    if k not in used:
        failures.append("no example uses %s" % k)
if len(keywords) != 42:
    failures.append("%d keywords read from rand/keyword_table.cpp" % len(keywords))

names = re.findall(r'METHOD\("(\w+)"', open(os.path.join(root, "rng", "select.cpp")).read())
engines = open(os.path.join(root, "docs", "engines.md"), encoding="utf-8").read()
usage = subprocess.run([minihost, "--help"], capture_output=True, text=True).stdout
for n in names:
    if "`%s`" % n not in engines:
        failures.append("docs/engines.md does not name %s" % n)
    if not re.search(r"\b%s\b" % n, usage):
        failures.append("minihost --help does not name %s" % n)
if len(names) != 32:
    failures.append("%d engine names read from rng/select.cpp" % len(names))

for f in failures:
    print(f)
print("%d examples, %d keywords, %d engine names; %d failures" % (len(commands), len(keywords), len(names), len(failures)))
sys.exit(1 if failures else 0)
