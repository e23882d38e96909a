#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, taken from the conformance data at run time."""
import json
import os
import sys

testdata, out = sys.argv[1], sys.argv[2]


def write(target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode("utf-8", "replace"))


def load(name):
    with open(os.path.join(testdata, "wpt", name), encoding="utf-8") as f:
        return json.load(f)


count = 0
for entry in load("urltestdata.json"):
    if not isinstance(entry, dict) or not isinstance(entry.get("input"), str):
        continue
    base = entry.get("base")
    text = entry["input"] if not base else base + "\n" + entry["input"]
    write("fuzz_url", "u%04d" % count, text)
    count += 1

components = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash", "baseURL"]
for i, entry in enumerate(load("urlpatterntestdata.json")):
    pattern = entry.get("pattern") or [{}]
    inputs = entry.get("inputs") or [""]
    sample = inputs[0] if isinstance(inputs[0], str) else "https://example.com/"
    first = pattern[0]
    if isinstance(first, str):
        base = pattern[1] + "\n" if len(pattern) > 1 and isinstance(pattern[1], str) else ""
        write("fuzz_url_pattern", "s%04d" % i, "\x00" + first + "\n" + base + sample)
        write("fuzz_url_pattern", "a%04d" % i, "\x02" + first + "\n" + sample)
    elif isinstance(first, dict):
        fields = [first.get(c, "") if isinstance(first.get(c, ""), str) else "" for c in components]
        write("fuzz_url_pattern", "d%04d" % i, "\x01" + "\n".join(fields) + "\n" + sample)

for i, sample in enumerate(["", "AA==", "QUI=", "QUJD", "aGVsbG8gd29ybGQ=", "+/+/", "AB==", "QUI", "-_-_"]):
    write("fuzz_base64", "b%02d" % i, sample)
