#!/usr/bin/env python3
"""Checks that the project's includes point down its layers.

Layers, top to bottom: host/, client/app/, client/screens/overlays/, client/screens/, client/nl/,
client/ui/, client/core/. A file includes its own layer or one below it, never one above, nor
tests/, tools/, bench/ or server/. server/ may include client/core/ and client/nl/ (the parsers it
shares with the client), nothing else of the client. Of the product, host/ alone includes GTK,
GLib, GIO or WebKit headers (tests and benchmarks may, to drive them).

  scripts/check-layers.py [ROOT]    prints each include that breaks a rule; exits 1 if any does
"""
import os
import re
import sys

LAYERS = [
    ("host/", 7),
    ("client/app/", 6),
    ("client/screens/overlays/", 5),
    ("client/screens/", 4),
    ("client/nl/", 3),
    ("client/ui/", 2),
    ("client/core/", 1),
]
OUTSIDE = ("tests/", "tools/", "bench/", "server/")
SERVER_MAY_USE = ("client/core/", "client/nl/")
TOOLKIT = re.compile(r"^(gtk|gdk|glib|gio|webkit2?|libsoup|JavaScriptCore)[-/.]", re.I)
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def layer(path):
    for prefix, rank in LAYERS:
        if path.startswith(prefix):
            return rank
    return None


def broken(source, target):
    """Why source may not include target (a project path), or None."""
    if source.startswith("server/"):
        if target.startswith("client/") and not target.startswith(SERVER_MAY_USE):
            return "the server uses only client/core and client/nl"
        if target.startswith(("tests/", "tools/", "bench/", "host/")):
            return "the server includes no tests, tools, benchmarks or host code"
        return None
    own = layer(source)
    if own is None:
        return None  # tests, tools and benchmarks sit above everything
    if target.startswith(OUTSIDE):
        return "a product layer includes no tests, tools, benchmarks or server code"
    theirs = layer(target)
    if theirs is not None and theirs > own:
        return "includes a higher layer"
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    problems = 0
    includes = 0
    for top in ("host", "client", "server", "tools", "tests", "bench"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(folder, name)
                source = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        if m := PROJECT_INCLUDE.match(line):
                            target = m.group(1)
                            if not os.path.exists(os.path.join(root, target)):
                                continue  # a generated or a neighbouring header
                            includes += 1
                            why = broken(source, target)
                        elif m := SYSTEM_INCLUDE.match(line):
                            toolkit = TOOLKIT.match(m.group(1))
                            why = None
                            if toolkit and source.startswith(("client/", "server/", "tools/")):
                                why = "GTK, GLib and WebKit stay in host/"
                            target = m.group(1)
                        else:
                            continue
                        if why:
                            problems += 1
                            print(f"{source}:{number}: {target}: {why}")
    print(f"{includes} project includes read, {problems} against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
