// Served by the service stand-in inside its pages: reports each load and runs
// the driver's instructions in the page, through the real engine.
(() => {
  const id = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const post = (path, body) =>
    fetch(path, {method: "POST", body: JSON.stringify(body), headers: {"content-type": "application/json"}}).catch(
        () => {});
  const shell = () => window.__WEBSHELL__;
  const snapshot = () => ({
    href: location.href,
    title: document.title,
    vorlix: window.VORLIX_APP === undefined ? null : window.VORLIX_APP,
    back: !!document.getElementById("vxVoltar"),
    backText: document.getElementById("vxVoltar") ? document.getElementById("vxVoltar").textContent : null,
    shell: typeof shell(),
    invoke: !!(shell() && shell().core && typeof shell().core.invoke === "function"),
    deepLink: !!(shell() && shell().deepLink),
    opener: !!(shell() && shell().opener),
    ua: navigator.userAgent,
    history: history.length,
    framed: window.top !== window,
  });
  const errorText = (e) => (typeof e === "string" ? e : e && e.message !== undefined ? e.message : String(e));
  async function loop() {
    for (;;) {
      let answer;
      try {
        answer = await fetch("/__cmd?id=" + id, {cache: "no-store"});
      } catch (e) {
        await new Promise((resolve) => setTimeout(resolve, 300));
        continue;
      }
      if (answer.status !== 200) continue;
      const {seq, code} = await answer.json();
      let ok = true;
      let value;
      try {
        value = await new Function("snapshot", "errorText", "return (async () => {" + code + "})()")(snapshot, errorText);
      } catch (e) {
        ok = false;
        value = errorText(e);
      }
      await post("/__result", {id, seq, ok, value: value === undefined ? null : value});
    }
  }
  window.__e2eEvents = [];
  const start = () =>
    setTimeout(() => {
      post("/__report", {id, kind: "load", data: snapshot()});
      if (!snapshot().framed) loop();
    }, 100);
  if (document.readyState === "complete") start();
  else addEventListener("load", start);
})();
