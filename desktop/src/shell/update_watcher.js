// Runs at the start of every main-frame document of the program's windows.
// Checks the service's version file now and then and, when the service offers
// another version, shows a banner that downloads and opens its installer.
// The texts between double braces are filled in by the program, escaped for a
// string literal. It never throws into the page.
(function () {
  "use strict";
  try {
    if (window.__vxVigia) return;
    window.__vxVigia = true;
  } catch (e) {
    return;
  }

  var VERSAO = "{{VERSAO}}";
  var FONTE = "https://{{SERVICE_HOST}}/baixar/versao.json";
  var PAGINA_DE_DOWNLOAD = "https://{{SERVICE_HOST}}/baixar/";
  var PONTE = "{{SHELL_PAGE_GLOBAL}}";
  var FIRST_CHECK_DELAY_MS = 1500;
  var CHECK_INTERVAL_MS = 10 * 60 * 1000;
  var VISIBLE_CHECK_DELAY_MS = 800;
  var CHAVE = "vx:atualizando";
  var ESTILO_FAIXA =
    "position:fixed;z-index:2147483647;left:50%;transform:translateX(-50%);" +
    "top:14px;display:flex;align-items:center;gap:12px;background:#0F9D58;color:#fff;" +
    "padding:10px 14px;border-radius:999px;font:600 14px/1.2 system-ui,-apple-system,sans-serif;" +
    "box-shadow:0 6px 22px rgba(0,0,0,.28);cursor:pointer;user-select:none";
  var ESTILO_BOTAO = "background:rgba(255,255,255,.22);padding:5px 12px;border-radius:999px";

  // The bridge is looked up at every call: the shell may define it later.
  function invoke(comando, argumentos) {
    var ponte;
    try {
      ponte = window[PONTE];
      if (ponte && ponte.core && ponte.core.invoke) {
        return Promise.resolve(ponte.core.invoke(comando, argumentos));
      }
    } catch (e) {
      return Promise.reject(e);
    }
    return Promise.reject("sem ponte");
  }

  function faixa(texto, rotulo, acao) {
    var banner = document.getElementById("vx-atualizar");
    if (!banner) {
      if (!document.body) return;
      banner = document.createElement("div");
      banner.id = "vx-atualizar";
      banner.setAttribute("style", ESTILO_FAIXA);
      document.body.appendChild(banner);
    }
    while (banner.firstChild) banner.removeChild(banner.firstChild);
    var mensagem = document.createElement("span");
    mensagem.textContent = texto;
    banner.appendChild(mensagem);
    if (typeof rotulo === "string" && rotulo !== "") {
      var botao = document.createElement("span");
      botao.setAttribute("style", ESTILO_BOTAO);
      botao.textContent = rotulo;
      banner.appendChild(botao);
    }
    banner.onclick = acao || null;
  }

  function tirarFaixa() {
    var banner = document.getElementById("vx-atualizar");
    if (banner && banner.parentNode) banner.parentNode.removeChild(banner);
  }

  function abrirPaginaDeDownload() {
    try {
      window.open(PAGINA_DE_DOWNLOAD, "_blank");
    } catch (e) {}
  }

  function falhou(erro) {
    try {
      faixa("Nao consegui baixar", "Abrir a pagina", abrirPaginaDeDownload);
    } catch (e) {}
    try {
      console.log("[Vorlix] atualizacao:", erro);
    } catch (e) {}
  }

  function atualizar(oferta) {
    var versao = String(oferta.versao);
    try {
      if (window.sessionStorage.getItem(CHAVE) === versao) return;
    } catch (e) {}
    try {
      window.sessionStorage.setItem(CHAVE, versao);
    } catch (e) {}
    try {
      faixa("Baixando a versao " + versao + "\u2026", "", null);
    } catch (e) {}
    invoke("baixar_atualizacao", { url: oferta.instalador, nome: oferta.arquivo })
      .then(
        function () {
          faixa("Instalador aberto \u2014 e so confirmar", "", null);
        },
        falhou
      )
      .catch(function () {});
  }

  function conferir() {
    try {
      fetch(FONTE + "?v=" + Date.now(), { cache: "no-store" })
        .then(function (resposta) {
          return resposta.json();
        })
        .then(function (arquivo) {
          // The pick comes first: a file that is null fails here, silently.
          var entrada = navigator.userAgent.indexOf("Mac") !== -1 ? arquivo.mac : arquivo.windows;
          if (!arquivo || !arquivo.versao || !entrada) return;
          if (arquivo.versao === VERSAO) {
            tirarFaixa();
            return;
          }
          var oferta = { versao: arquivo.versao, instalador: entrada.url, arquivo: entrada.arquivo };
          faixa("Existe versao nova do aplicativo (" + arquivo.versao + ")", "Atualizar agora", function () {
            try {
              atualizar(oferta);
            } catch (e) {}
          });
        })
        .catch(function () {});
    } catch (e) {}
  }

  function depois(atraso) {
    setTimeout(conferir, atraso);
  }

  try {
    if (document.readyState === "complete") {
      depois(FIRST_CHECK_DELAY_MS);
    } else {
      window.addEventListener("load", function () {
        depois(FIRST_CHECK_DELAY_MS);
      });
    }
    setInterval(conferir, CHECK_INTERVAL_MS);
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState !== "hidden") depois(VISIBLE_CHECK_DELAY_MS);
    });
  } catch (e) {}
})();
