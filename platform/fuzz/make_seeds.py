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


# The targets below read their fields with libFuzzer's FuzzedDataProvider: a
# field ends at a backslash followed by anything but a backslash ("\\" is
# one backslash), the last field is the rest, and a flag is the last byte.
def field(text):
    return text.replace("\\", "\\\\") + "\\|"


deep_links = [
    '["vorlix-quandor:?ir=/app/clientes"]',
    '["vorlix-quandor:?ir=/app/a", "vorlix-quandor:?ir=//evil.test/", "vorlix-quandor:?ir=\\\\x"]',
    '[]', ' [ "https://example.com/" ] ', '[1]', '[["x"]]', '{"a": "b"}', '["x"] []',
    '\ufeff["vorlix-quandor:"]', '["\\u0000"]', '["vorlix-quandor:?ir=/app/%2e%2e/x&ir=/b"]',
]
for i, sample in enumerate(deep_links):
    write("fuzz_deep_link_payload", "d%02d" % i, sample)

prints = [
    ("Termica 80mm", None, "G0AbYQEgVGVzdGUKHVZB"),
    ("  EPSON_TM-T20  ", "Pedido 42", " SGVsbG8= \n"),
    ("-d", "x", "AA=="),
    ("", "", ""),
    ("impressora\u0085", "t\u00edtulo com \u00e7 e \x07 e \u0090", "QUI"),
    ("p" * 257, "t" * 100, "QUJD\nRA=="),
    ("\\\\srv\\fila", "a\\b", "+/+/"),
]
for i, (printer, title, payload) in enumerate(prints):
    flag = "\x01" if title is not None else "\x00"
    write("fuzz_print_args", "p%02d" % i, field(printer) + field(title or "") + payload + flag)

installers = [
    ("https://vorlix.com.br/baixar/Vorlix-0.1.8.dmg", "Vorlix-0.1.8.dmg"),
    ("HTTPS://CDN.VORLIX.COM.BR:8443/a?b=c#d", "a/b\\c/Vorlix 0.1.8..dmg"),
    ("http://vorlix.com.br/x", "x"),
    ("https://vorlix.com.br.evil.test/x", ".hidden"),
    ("https://xvorlix.com.br/", "pasta/"),
    ("https://[::1]/", "Vorlix\x00evil.dmg"),
    ("https://vorlix.com.br%2eevil.test/", "a\\.."),
]
for i, (url, name) in enumerate(installers):
    write("fuzz_installer_args", "i%02d" % i, field(url) + name)

# Call bodies where the two JSON readers could part: numbers at the edges of
# their types, escapes, byte order marks, blanks, bytes after the value, depth.
call_bodies = [
    '{"impressora":"Caixa_Termica_80mm","titulo":"Pedido 42","dados":"G0AbYQEgVGVzdGUKHVZB"}',
    '-0', '[-0,0,-0.0,-0e0]', '9223372036854775807', '9223372036854775808', '18446744073709551615',
    '18446744073709551616', '-9223372036854775808', '-9223372036854775809', '[1e400,1e-400,-1e-400]',
    '[4.9e-324,2.4703282292062328e-324,1.7976931348623157e308]', '"\\ud800"', '"\\udc00"',
    '"\\ud83d\\ude00"', '"\\u0000\\n\\"\\\\\\/"', '\ufeff[1]', ' \t\n\r{"a":1,"a":[2]} ', '[1] 2', '[1]\x00x',
    '"a\tb"', '\x0c[1]', '{"a":{},"b":[],"c":[{}]}', '[' * 128 + ']' * 128, '[' * 129 + ']' * 129,
    '[true,false,null,"\u00e7\u20ac\U0001d11e"]',
]
for i, sample in enumerate(call_bodies):
    write("fuzz_call_json", "c%02d" % i, sample)

# Segment headers, then segments: each a few bytes of choices and a short body.
segments = ["a1 0 3", "z 2 3", "q 255 256", "a 00 2", "a 0 257", " a 0 1", "a" * 33 + " 0 2", "A 0 2"]
for i, sample in enumerate(segments):
    write("fuzz_call_segments", "h%02d" % i, field(sample) + "\x01\x00\x00\x00\x00\x02\x00" + field("{\"da") +
          "\x01\x00\x00\x00\x00\x02\x01" + field("dos\"}"))
