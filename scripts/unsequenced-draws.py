#!/usr/bin/env python3
"""Lists expressions in which two calls that draw random numbers are not
sequenced against each other: two arguments of one call (or of a
parenthesised construction), or the two operands of an operator other than
&& || , = and the shifts. The compiler picks their order, so gcc and clang
builds draw in different orders, and networked consoles or replays built by
the two then disagree.

The drawing functions are found from a few primitives by following callers
until no new name appears (names only, so the list errs on the wide side).

  scripts/unsequenced-draws.py BUILD_DIR [-j N] [--depth D]

--depth stops following callers after D rounds (calls D levels above the
primitives).

Needs clang-query and BUILD_DIR/compile_commands.json; prints file:line:col
and the line of each site under gamecore/ and frontend/.
"""
import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

PRIMITIVES = ["randNext", "hostRand", "rand", "random", "FxRand::next", "mgRand", "mgRandHigh"]
# Their direct wrappers, given to spare the first round over every file.
WRAPPERS = ["eRand", "eRandf", "eRandv", "eRandSphere", "asyncRand", "asyncRandPoint", "cosmeticRand", "nextRandom",
            "signedRandom", "randomByte", "randomUnit", "randomUnitVector", "randomRotation", "randomDisplacement",
            "unitSpherePoint"]
SEQUENCED_OPERATORS = ["&&", "||", ",", "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=",
                       "<<", ">>"]
MAX_ARGS = 8


def names_matcher(names):
    # The primitives may be the C library's; every other drawing function is
    # the program's own, so a name shared with the standard library (next,
    # swap) does not pull that in.
    prims = ",".join('"%s"' % n for n in sorted(PRIMITIVES))
    own = ",".join('"%s"' % n for n in sorted(set(names) - set(PRIMITIVES)))
    if not own:
        return "hasAnyName(%s)" % prims
    return "anyOf(hasAnyName(%s), allOf(hasAnyName(%s), unless(isExpansionInSystemHeader())))" % (prims, own)


def draws(names):
    call = "callExpr(callee(functionDecl(%s)))" % names_matcher(names)
    return "expr(anyOf(%s, hasDescendant(%s)))" % (call, call)


def pairs(kind, r):
    alts = ["allOf(hasArgument(%d, %s), hasArgument(%d, %s))" % (i, r, j, r)
            for i in range(MAX_ARGS) for j in range(i + 1, MAX_ARGS)]
    return "anyOf(" + ", ".join(alts) + ")"


def queries(names):
    r = draws(names)
    ops = ",".join('"%s"' % o for o in SEQUENCED_OPERATORS)
    callers = ("functionDecl(isDefinition(), unless(isExpansionInSystemHeader()), "
               "hasDescendant(callExpr(callee(functionDecl(%s))))).bind(\"caller\")" % names_matcher(names))
    calls = ("callExpr(unless(isExpansionInSystemHeader()), unless(cxxOperatorCallExpr(hasAnyOverloadedOperatorName(%s, \"[]\", \"()\", \"->*\"))), %s).bind(\"site\")"
             % (ops, pairs("call", r)))
    constructs = ("cxxConstructExpr(unless(isExpansionInSystemHeader()), unless(isListInitialization()), %s).bind(\"site\")"
                  % pairs("construct", r))
    binaries = ("binaryOperator(unless(isExpansionInSystemHeader()), unless(hasAnyOperatorName(%s)), hasLHS(%s), hasRHS(%s)).bind(\"site\")"
                % (ops, r, r))
    return callers, [calls, constructs, binaries]


def run(build, files, names, jobs):
    callers, sites = queries(names)
    script = "set output dump\nset bind-root false\n"
    script += "match " + callers + "\n"
    script += "set output diag\n"
    for s in sites:
        script += "match " + s + "\n"
    path = os.path.join(build, "unsequenced-draws.query")
    with open(path, "w") as f:
        f.write(script)

    def one(src):
        out = subprocess.run(["clang-query", "-p", build, "-f", path, src], capture_output=True, text=True)
        return out.stdout

    found_names, found_sites = set(), set()
    with ThreadPoolExecutor(jobs) as pool:
        for text in pool.map(one, files):
            for m in re.finditer(r'Binding for "caller":\n([^\n]*)', text):
                rest = m.group(1).split("> ", 1)[-1]
                name = re.search(r"(\S+) '", rest)
                if name and re.fullmatch(r"~?\w+", name.group(1)):
                    found_names.add(name.group(1))
            for m in re.finditer(r'^(\S+?):(\d+):(\d+): note: "site" binds here\n([^\n]*)', text, re.M):
                if "/gamecore/" in m.group(1) or "/frontend/" in m.group(1):
                    found_sites.add((m.group(1), int(m.group(2)), int(m.group(3)), m.group(4).strip()))
    return found_names, found_sites


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", type=int, default=3)
    ap.add_argument("--depth", type=int, default=0)
    a = ap.parse_args()
    entries = json.load(open(os.path.join(a.build, "compile_commands.json")))
    files = sorted({e["file"] for e in entries if "/gamecore/" in e["file"] or "/frontend/" in e["file"]})
    names = set(PRIMITIVES) | set(WRAPPERS)
    rounds = 0
    while True:
        found, sites = run(a.build, files, names, a.j)
        found -= {"main"}
        rounds += 1
        print("drawing functions: %d" % len(names | found), file=sys.stderr)
        if found <= names or rounds == a.depth:
            break
        names |= found
    print("# drawing functions: " + " ".join(sorted(names)))
    for f, line, col, text in sorted(sites):
        print("%s:%d:%d: %s" % (os.path.relpath(f), line, col, text))


if __name__ == "__main__":
    main()
