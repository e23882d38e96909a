// Runs at the start of every main-frame document of the program's windows.
// Tells the page it runs inside the program and, outside the web
// application, adds a floating back button. It never throws into the page.
(function () {
  "use strict";
  var VOLTA = "https://@SERVICE_HOST@/app/";
  var ESTILO =
    "position:fixed;top:12px;left:12px;z-index:2147483647;min-height:44px;padding:0 18px;" +
    "border-radius:999px;border:0;background:#1F5FBF;color:#fff;font:700 15px system-ui,sans-serif;" +
    "box-shadow:0 4px 14px rgba(0,0,0,.25);cursor:pointer";

  try {
    window.VORLIX_APP = "quandor";
  } catch (e) {}

  function voltar() {
    try {
      if (window.history.length > 1) {
        window.history.back();
      } else {
        window.location.href = VOLTA;
      }
    } catch (e) {}
  }

  function por() {
    try {
      if (window.location.pathname.indexOf("/app/") === 0) return;
      if (!document.body) return;
      if (document.getElementById("vxVoltar")) return;
      var botao = document.createElement("button");
      botao.id = "vxVoltar";
      botao.type = "button";
      botao.textContent = "\u2190 Voltar";
      botao.setAttribute("style", ESTILO);
      botao.addEventListener("click", voltar);
      document.body.appendChild(botao);
    } catch (e) {}
  }

  try {
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", por);
    } else {
      por();
    }
  } catch (e) {}
})();
