#!/usr/bin/env python3
"""End-to-end suite: the production binary, unchanged, under Xvfb, inside
private mount and network namespaces (entered by run_e2e), against a stand-in
of the service, a private print spooler and a recording system opener.

Each check prints one line; the run ends with "e2e: N passed, M failed".
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from stand_in import INSTALLER_BYTES, StandIn  # noqa: E402
from x_windows import windows_titled  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
OPENER = "/usr/bin/xdg-open"


def sh(*args, **kwargs):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kwargs)


def until(probe, timeout=30, every=0.2):
    """Polls `probe` until it gives something true, which is returned; None
    once `timeout` seconds have gone by. A guard against a hang, not a
    measure: a loaded machine may take long for what is quick here."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(every)


class Suite:
    def __init__(self, args):
        self.args = args
        self.host = args.service_host
        self.version = "0.1.7"
        self.tmp = Path(tempfile.mkdtemp(prefix="quandor-e2e-"))
        self.artifacts = Path(args.artifacts)
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.passed = 0
        self.failed = 0
        self.program = None
        self.spooler = None

    # ----------------------------------------------------------------- set-up
    def network(self):
        sh("ip", "link", "set", "lo", "up")
        # With 127.0.0.1 alone, glibc's address-configuration check counts IPv4
        # as unconfigured and the engine resolves no name from the hosts file.
        sh("ip", "addr", "add", "127.0.0.2/8", "dev", "lo")
        # A default route makes the system's network monitor report the
        # machine online, as a user's would be; the splash page waits otherwise.
        sh("ip", "route", "add", "default", "dev", "lo")
        hosts = self.tmp / "hosts"
        names = [self.host, "www." + self.host, "outra." + self.host, "a.b." + self.host, "outro.example.test"]
        hosts.write_text("127.0.0.1 localhost " + " ".join(names) + "\n::1 localhost\n")
        sh("mount", "--bind", str(hosts), "/etc/hosts")

    def certificates(self):
        ca_key, ca_crt = self.tmp / "ca.key", self.tmp / "ca.crt"
        sh("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quandor e2e CA",
           "-keyout", str(ca_key), "-out", str(ca_crt))
        key, csr, crt = self.tmp / "server.key", self.tmp / "server.csr", self.tmp / "server.crt"
        sh("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + self.host, "-keyout", str(key),
           "-out", str(csr))
        ext = self.tmp / "san.ext"
        ext.write_text(f"subjectAltName=DNS:{self.host},DNS:*.{self.host},DNS:*.b.{self.host},DNS:outro.example.test\n"
                       "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        sh("openssl", "x509", "-req", "-in", str(csr), "-CA", str(ca_crt), "-CAkey", str(ca_key), "-CAcreateserial",
           "-days", "2", "-extfile", str(ext), "-out", str(crt))
        bundle = self.tmp / "ca-bundle.crt"
        bundle.write_bytes(Path(SYSTEM_BUNDLE).read_bytes() + b"\n" + ca_crt.read_bytes())
        sh("mount", "--bind", str(bundle), SYSTEM_BUNDLE)
        return str(crt), str(key)

    def opener_stub(self):
        self.opener_log = self.tmp / "opener.log"
        self.opener_log.write_text("")
        stub = self.tmp / "xdg-open"
        stub.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.opener_log}'\n")
        stub.chmod(0o755)
        sh("mount", "--bind", str(stub), OPENER)

    def opened(self):
        return [line for line in self.opener_log.read_text().splitlines() if line]

    def opened_since(self, before, wanted, timeout=30):
        """The opener's lines after the first `before`, once one of them is
        `wanted` (a text, or a test of a line) or the time is up."""
        matches = wanted if callable(wanted) else (lambda line: line == wanted)
        lines = until(lambda: (lambda new: new if any(matches(line) for line in new) else None)(
            self.opened()[before:]), timeout)
        return lines if lines is not None else self.opened()[before:]

    def start_spooler(self):
        harness = ROOT / "tests/support/cups/cups_harness.py"
        if not harness.exists():
            return False
        self.spool_dir = self.tmp / "cups"
        proc = subprocess.Popen([sys.executable, str(harness), "serve", "--dir", str(self.spool_dir),
                                 "--printer", "Caixa_Termica_80mm", "--printer", "Escritorio",
                                 "--default", "Escritorio"], stdout=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        info = json.loads(line)
        self.spooler = proc
        self.cups_server = info["cups_server"]
        self.captures = {name: Path(p) for name, p in info["captures"].items()}
        return True

    def env(self):
        env = dict(os.environ)
        for name in ("LPDEST", "PRINTER", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            env.pop(name, None)
        home = self.tmp / "home"
        runtime = self.tmp / "run"
        home.mkdir(exist_ok=True)
        runtime.mkdir(mode=0o700, exist_ok=True)
        env.update({"HOME": str(home), "XDG_DATA_HOME": str(self.tmp / "data"), "XDG_RUNTIME_DIR": str(runtime),
                    "GDK_BACKEND": "x11", "LC_ALL": "C.UTF-8", "NO_AT_BRIDGE": "1"})
        if self.spooler:
            env["CUPS_SERVER"] = self.cups_server
        return env

    def launch(self, *extra, wait=False):
        log = open(self.artifacts / "program.log", "ab")
        proc = subprocess.Popen([self.args.binary, *extra], env=self.env(), stdout=log, stderr=log)
        if wait:
            return proc.wait(timeout=60)
        return proc

    # ----------------------------------------------------------------- checks
    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"ok   {name}", flush=True)
        else:
            self.failed += 1
            print(f"FAIL {name} {detail}", flush=True)

    # The limits of `load` and `run` only guard against a hang: on a loaded
    # machine a page may take well over half a minute.
    def load(self, predicate, timeout=120):
        return self.stand_in.next_load(predicate, timeout)

    def href_is(self, path, host=None):
        want = f"https://{host or self.host}{path}"
        return lambda data: data["href"] == want and not data["framed"]

    def run(self, page, code, timeout=120):
        return self.stand_in.run(page["id"], code, timeout)

    def go(self, page, code):
        """Runs code that leaves the page (a navigation, a reload) without
        waiting for its answer: the page may be gone before it can send one.
        The caller waits for the next page's load instead."""
        self.stand_in.send(page["id"], code)

    def windows(self, title):
        return windows_titled(title)

    def screenshot(self, name):
        subprocess.run(["import", "-window", "root", str(self.artifacts / name)], capture_output=True)

    def start(self):
        self.program = self.launch()
        page = self.load(self.href_is("/app/"))
        self.check("start: main window loads https://SERVICE_HOST/app/", page is not None)
        if page is None:
            raise RuntimeError("the program never loaded the service page")
        data = page["data"]
        title = f"Vorlix App Quandor {self.version}"
        self.check("start: one window with the program's title", len(self.windows("^" + title + "$")) == 1)
        agent = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                 f"VorlixQuandor/2 {self.args.client_token} v{self.version}")
        self.check("start: page sees the program's user agent", data["ua"] == agent, data["ua"])
        sent = [r for r in self.stand_in.requests_for("/app/") if r[2].get("User-Agent") == agent]
        self.check("start: the stand-in received that agent", len(sent) > 0)
        self.check("start: VORLIX_APP is set", data["vorlix"] == "quandor", str(data["vorlix"]))
        self.check("start: no back button on /app/", data["back"] is False)
        self.check("start: page global with core.invoke, deep-link and opener members",
                   data["invoke"] and data["deepLink"] and data["opener"], json.dumps(data))
        time.sleep(2)  # let the compositor paint before the picture
        self.screenshot("main-window.png")
        return page

    def navigation(self, page):
        self.go(page, "location.href = '/'; return true;")
        root = self.load(self.href_is("/"))
        self.check("navigation: back button outside /app/", root is not None and root["data"]["back"],
                   json.dumps(root and root["data"]))
        self.check("navigation: back button text", root is not None and root["data"]["backText"] == "\u2190 Voltar")
        before = len(self.opened())
        self.run(root, "location.href = 'https://outro.example.test/pagina?x=1'; return true;")
        handed = self.opened_since(before, "https://outro.example.test/pagina?x=1")
        still = self.run(root, "return location.href;")
        self.check("navigation: another site goes to the system opener",
                   "https://outro.example.test/pagina?x=1" in handed, str(self.opened()))
        self.check("navigation: the window stays where it was", still == (True, f"https://{self.host}/"), str(still))
        before = len(self.opened())
        self.go(root, "location.href = '/moldura'; return true;")
        framed = self.load(self.href_is("/moldura"))
        handed = self.opened_since(before, lambda u: u.startswith("https://outro.example.test/quadro"))
        self.check("navigation: an iframe of another site goes to the opener",
                   framed is not None and any(u.startswith("https://outro.example.test/quadro") for u in handed),
                   str(self.opened()))
        before = len(self.opened())
        target = f"https://{self.host}/app/relatorio?abrir_fora=1&x=%20y"
        self.run(framed, f"location.href = {json.dumps(target)}; return true;")
        handed = self.opened_since(before, target)
        self.check("navigation: abrir_fora=1 goes out with its exact text", target in handed, str(handed))
        self.go(framed, f"location.href = 'https://a.b.{self.host}/app/sub'; return true;")
        sub = self.load(self.href_is("/app/sub", "a.b." + self.host))
        self.check("navigation: a subdomain page stays in the window", sub is not None)
        self.go(sub, f"location.href = 'http://{self.host}/app/plano'; return true;")
        plain = self.load(lambda d: d["href"] == f"http://{self.host}/app/plano")
        self.check("navigation: a plain-http service page stays in the window", plain is not None)
        return plain

    def commands(self, page):
        self.go(page, f"location.href = 'https://{self.host}/app/caixa'; return true;")
        page = self.load(self.href_is("/app/caixa"))
        invoke = "return await __WEBSHELL__.core.invoke({cmd}, {args});"

        def call(target, cmd, args=None):
            return self.run(target, invoke.format(cmd=json.dumps(cmd), args=json.dumps(args or {})))

        self.check("commands: versao_do_app", call(page, "versao_do_app") == (True, self.version))
        if self.spooler:
            ok, printers = call(page, "impressoras")
            self.check("commands: impressoras lists the private queues with the thermal one",
                       ok and sorted(printers["lista"]) == ["Caixa_Termica_80mm", "Escritorio"]
                       and printers["termica"] == "Caixa_Termica_80mm" and printers["padrao"] == "Escritorio",
                       str(printers))
            receipt = b"\x1b@Vorlix\n\x1dV\x00" + bytes(range(256))
            import base64
            ok, sent = call(page, "imprimir_termica",
                            {"impressora": "Caixa_Termica_80mm", "dados": base64.b64encode(receipt).decode()})
            capture = self.captures["Caixa_Termica_80mm"]

            def printed():
                data = capture.read_bytes() if capture.exists() else b""
                return data if len(data) >= len(receipt) else None

            got = until(printed, 60) or (capture.read_bytes() if capture.exists() else b"")
            self.check("commands: imprimir_termica prints exact bytes", ok and sent == len(receipt) and got == receipt,
                       f"{ok} {sent} {len(got)}")
        # The shell's own modules, as a service page in the main window has them.
        shell = {"app.version": "return await __WEBSHELL__.app.version();",
                 "window.title": "return await __WEBSHELL__.window.title();",
                 "event": "let heard; const got = new Promise((done) => { heard = done; });"
                          " await __WEBSHELL__.event.once('caixa://e2e', (e) => heard(e.payload));"
                          " await __WEBSHELL__.event.emit('caixa://e2e', {n: 7}); return await got;",
                 "set title": "return await __WEBSHELL__.core.invoke('service:window|set_title', {title: 'x'});"}
        answers = {name: self.run(page, code) for name, code in shell.items()}
        self.check("shell modules: the version from the page global", answers["app.version"] == (True, self.version),
                   str(answers["app.version"]))
        self.check("shell modules: the window's title", answers["window.title"] == (True, f"Vorlix App Quandor {self.version}"),
                   str(answers["window.title"]))
        self.check("shell modules: an event the page emits comes back to its listener",
                   answers["event"] == (True, {"n": 7}), str(answers["event"]))
        self.check("shell modules: setting the title is refused on a service page",
                   answers["set title"] == (False, "Command service:window|set_title not allowed by ACL"),
                   str(answers["set title"]))
        before = len(self.opened())
        self.check("commands: abrir_fila answers null", call(page, "abrir_fila", {"impressora": "Caixa 1"}) == (True, None))
        handed = self.opened_since(before, "http://localhost:631/printers/Caixa_1")
        self.check("commands: abrir_fila hands the spooler's page to the opener",
                   "http://localhost:631/printers/Caixa_1" in handed, str(handed))
        ok, text = call(page, "service:link-opener|open_url", {"url": "https://example.com"})
        opener_refused = not ok and "not allowed by ACL" in str(text)
        self.check("commands: the link opener's command is refused on the service page", opener_refused, str(text))
        for origin, path in ((f"https://outra.{self.host}", "/app/x"), (f"http://{self.host}", "/app/y"),
                             (f"https://{self.host}:8443", "/app/z")):
            self.go(page, f"location.href = {json.dumps(origin + path)}; return true;")
            other = self.load(lambda d, want=origin + path: d["href"] == want)
            result = other and call(other, "versao_do_app")
            self.check(f"commands: refused from {origin}",
                       result == (False, "Command versao_do_app not allowed by ACL"), str(result))
            page = other or page
        self.go(page, f"location.href = 'https://{self.host}/app/'; return true;")
        return self.load(self.href_is("/app/"))

    def update(self, page):
        folder = self.tmp / "data" / "com.vorlix.quandor" / "atualizacoes"
        version_file = {"versao": "0.2.0",
                        "mac": {"url": f"https://{self.host}/baixar/instalador.dmg", "arquivo": "Quandor-0.2.0.dmg"},
                        "windows": {"url": f"https://{self.host}/baixar/x.exe", "arquivo": "x.exe"}}
        self.stand_in.state.version_file = json.dumps(version_file).encode()
        self.go(page, "location.reload(); return true;")
        page = self.load(self.href_is("/app/"))
        banner = "const b = document.getElementById('vx-atualizar'); return b ? b.textContent : null;"

        def banner_text(target, done=lambda text: True):
            ok, text = self.run(target, banner)
            return text if ok and text and done(text) else None

        def banner_once(target, done, timeout=60):
            return until(lambda: banner_text(target, done), timeout) or banner_text(target)

        text = banner_once(page, lambda text: True)
        self.check("update: the banner offers the new version",
                   text == "Existe versao nova do aplicativo (0.2.0)Atualizar agora", str(text))
        before = len(self.opened())
        self.run(page, "document.getElementById('vx-atualizar').click(); return true;")
        text = banner_once(page, lambda text: "Instalador" in text or "Nao" in text, 120)
        self.check("update: the installer is downloaded and opened", text == "Instalador aberto \u2014 e so confirmar",
                   str(text))
        saved = folder / "Quandor-0.2.0.dmg"
        self.check("update: the file is in the updates folder", saved.exists() and saved.stat().st_size == INSTALLER_BYTES)
        handed = self.opened_since(before, str(saved))
        self.check("update: the opener received its path", str(saved) in handed, str(handed))
        version_file.update({"versao": "0.3.0", "mac": {"url": f"https://{self.host}/baixar/quebrado.dmg",
                                                         "arquivo": "Quandor-0.3.0.dmg"}})
        self.stand_in.state.version_file = json.dumps(version_file).encode()
        self.go(page, "location.reload(); return true;")
        page = self.load(self.href_is("/app/"))
        banner_once(page, lambda text: "0.3.0" in text)
        self.run(page, "document.getElementById('vx-atualizar').click(); return true;")
        text = banner_once(page, lambda text: text.startswith("Nao"), 120)
        self.check("update: a cut-off download shows the failure banner", text == "Nao consegui baixarAbrir a pagina",
                   str(text))
        self.check("update: a cut-off download leaves no file", not (folder / "Quandor-0.3.0.dmg").exists())
        self.stand_in.state.version_file = b"isto nao e json"
        self.go(page, "location.reload(); return true;")
        page = self.load(self.href_is("/app/"))
        # Nothing is to be seen once the watcher has had the file and read it:
        # its request in the page's resource timing (written when the answer
        # has come in whole), then a turn of the page's loop for the reading.
        fetched = ("return performance.getEntriesByType('resource')"
                   ".some((e) => e.name.includes('/baixar/versao.json'));")
        checked = until(lambda: self.run(page, fetched) == (True, True), 60)
        self.run(page, "await new Promise((r) => setTimeout(r, 50)); return true;")
        ok, text = self.run(page, banner)
        self.check("update: a broken version file shows nothing", checked and ok and text is None,
                   f"{checked} {text}")
        self.stand_in.state.version_file = json.dumps({"versao": self.version}).encode()
        return page

    def deep_links(self, page):
        status = self.launch(f"vorlix-quandor:?ir=/app/pedidos/7", wait=True)
        self.check("second launch with a link exits 0", status == 0, str(status))
        moved = self.load(self.href_is("/app/pedidos/7"))
        self.check("second launch: the link arrives and main shows its page", moved is not None)
        page = moved or page
        self.go(page, f"location.href = 'https://{self.host}/app/administrador/usuarios'; return true;")
        admin = self.load(self.href_is("/app/administrador/usuarios"))
        status = self.launch(wait=True)
        seller = self.load(self.href_is("/app/?painel=vendedor"))
        self.check("second launch from the administrator area exits 0", status == 0, str(status))
        self.check("second launch from the administrator area opens vendedor", seller is not None)
        title = f"^Vorlix App Quandor {self.version} \u2014 painel do vendedor$"
        self.check("the seller window has its title", len(self.windows(title)) == 1)
        status = self.launch(wait=True)
        time.sleep(2)
        self.check("a third launch exits 0 and opens no other seller window",
                   status == 0 and len(self.windows(title)) == 1, str(status))
        return admin

    def splash(self, page):
        self.go(page, "location.href = 'webshell://localhost/'; return true;")
        back = self.load(self.href_is("/app/"))
        self.check("splash: the shell's page hands over to /app/", back is not None)
        return back

    def faults(self, page):
        if self.spooler:
            self.spooler.terminate()
            self.spooler.wait(timeout=20)
            self.spooler = None
            ok, printers = self.run(page, "return await __WEBSHELL__.core.invoke('impressoras', {});")
            self.check("faults: spooler down gives an empty list", ok and printers["lista"] == [], str(printers))
        self.program.send_signal(signal.SIGKILL)
        self.program.wait(timeout=20)
        self.program = self.launch()
        again = self.load(self.href_is("/app/"))
        self.check("faults: after SIGKILL a new instance takes over", again is not None)
        status = self.launch(wait=True)
        self.check("faults: and a second launch reaches it (exit 0)", status == 0, str(status))

    def service_down_at_start(self):
        self.stand_in.stop()
        self.program.send_signal(signal.SIGTERM)
        self.program.wait(timeout=20)
        self.program = self.launch()
        time.sleep(5)
        self.check("faults: with the service down the program stays up", self.program.poll() is None)
        self.screenshot("service-down.png")
        self.program.send_signal(signal.SIGTERM)
        self.program.wait(timeout=20)
        self.program = None

    def main(self):
        self.network()
        cert, key = self.certificates()
        self.opener_stub()
        if not self.start_spooler():
            print("note: no spooler harness; the print checks are left out")
        self.stand_in = StandIn(cert, key)
        self.stand_in.start()
        try:
            page = self.start()
            page = self.navigation(page) or page
            page = self.commands(page) or page
            page = self.update(page) or page
            page = self.splash(page) or page
            page = self.deep_links(page) or page
            self.faults(page)
            self.service_down_at_start()
        except Exception:
            self.check("suite ran to the end", False, traceback.format_exc())
        finally:
            if self.program and self.program.poll() is None:
                self.program.kill()
            if self.spooler:
                self.spooler.terminate()
            shutil.copy(self.opener_log, self.artifacts / "opener.log")
        print(f"e2e: {self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--service-host", required=True)
    parser.add_argument("--client-token", required=True)
    parser.add_argument("--artifacts", required=True)
    sys.exit(Suite(parser.parse_args()).main())


if __name__ == "__main__":
    main()
