// Web-view windows: a window that one web view of the same label fills.
// Each handle answers for its web view.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'webviewWindow')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:webview|';

  function handle(label) {
    return Object.freeze({
      label: label,
      position: function () {
        return call(PREFIX + 'webview_position', { label: label });
      },
      size: function () {
        return call(PREFIX + 'webview_size', { label: label });
      },
      toggleDevtools: function () {
        return call(PREFIX + 'internal_toggle_devtools', { label: label });
      },
    });
  }

  var webviewWindow = Object.freeze({
    all: function () {
      return call(PREFIX + 'get_all_webviews', {}).then(function (views) {
        return views
          .filter(function (view) {
            return view.label === view.window;
          })
          .map(function (view) {
            return handle(view.label);
          });
      });
    },
    get: function (label) {
      return handle(String(label));
    },
  });
  Object.defineProperty(shell, 'webviewWindow', { value: webviewWindow, enumerable: true });
})();
