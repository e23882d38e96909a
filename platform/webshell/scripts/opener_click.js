// Link clicks that would open a new window (target "_blank", or Ctrl or Shift
// held) go to the system's default handler through the link opener, for
// http, https, mailto and tel addresses. Where the access list refuses the
// opener, the click is still cancelled and nothing opens.
(function () {
  'use strict';
  var KEY = '__WEBSHELL_INVOKE_KEY__';
  var BASE = '__WEBSHELL_CHANNEL_BASE__';
  var KEY_HEADER = 'webshell-invoke-key';
  var OPEN_URL = 'service:link-opener|open_url';
  // Taken now, before the page's own scripts run, so that no page code sees
  // the request that carries the key (see core.js).
  var apply = Reflect.apply;
  var fetchFn = window.fetch;
  var then = Promise.prototype.then;
  var stringify = JSON.stringify;
  var encode = encodeURIComponent;
  var URLCtor = URL;
  var urlHref = Object.getOwnPropertyDescriptor(URL.prototype, 'href').get;
  var urlProtocol = Object.getOwnPropertyDescriptor(URL.prototype, 'protocol').get;
  var OPENED_SCHEMES = { __proto__: null, 'http:': true, 'https:': true, 'mailto:': true, 'tel:': true };
  function ignore() {}

  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && node.localName === 'a' && node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    var link = linkOf(event);
    if (!link) {
      return;
    }
    var newWindow = (link.getAttribute('target') || '').toLowerCase() === '_blank';
    if (!newWindow && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    var url;
    try {
      url = new URLCtor(link.getAttribute('href'), document.baseURI);
    } catch (error) {
      return;
    }
    if (OPENED_SCHEMES[apply(urlProtocol, url, [])] !== true) {
      return;
    }
    event.preventDefault();
    var headers = { __proto__: null, 'Content-Type': 'application/json', [KEY_HEADER]: KEY };
    var init = { __proto__: null, method: 'POST', headers: headers, body: stringify({ url: apply(urlHref, url, []) }) };
    apply(then, apply(fetchFn, window, [BASE + encode(OPEN_URL), init]), [undefined, ignore]);
  });
})();
