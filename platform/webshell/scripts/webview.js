// Web views: where they are and how large (physical pixels), and the
// engine's developer tools. Without a label a call is about the calling
// web view.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'webview')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:webview|';

  function about(command) {
    return function (label) {
      return call(PREFIX + command, label === undefined || label === null ? {} : { label: label });
    };
  }

  var webview = Object.freeze({
    // [{label, window}]
    all: function () {
      return call(PREFIX + 'get_all_webviews', {});
    },
    position: about('webview_position'),
    size: about('webview_size'),
    toggleDevtools: about('internal_toggle_devtools'),
  });
  Object.defineProperty(shell, 'webview', { value: webview, enumerable: true });
})();
