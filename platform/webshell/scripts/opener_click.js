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
  var fetchFn = window.fetch.bind(window);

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
      url = new URL(link.getAttribute('href'), document.baseURI);
    } catch (error) {
      return;
    }
    if (!/^(https?|mailto|tel):$/.test(url.protocol)) {
      return;
    }
    event.preventDefault();
    var headers = { 'Content-Type': 'application/json' };
    headers[KEY_HEADER] = KEY;
    fetchFn(BASE + encodeURIComponent(OPEN_URL), {
      method: 'POST',
      headers: headers,
      body: JSON.stringify({ url: url.href }),
    }).catch(function () {});
  });
})();
