// The deep-link service's page functions, on the shell's global page object.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.core || Object.prototype.hasOwnProperty.call(shell, 'deepLink')) {
    return;
  }
  var invoke = shell.core.invoke;
  var PREFIX = 'service:deep-link|';
  var member = Object.freeze({
    getCurrent: function () {
      return invoke(PREFIX + 'launch_links', {});
    },
    isRegistered: function (scheme) {
      return invoke(PREFIX + 'is_registered', { scheme: scheme });
    },
    register: function (scheme) {
      return invoke(PREFIX + 'register', { scheme: scheme });
    },
    unregister: function (scheme) {
      return invoke(PREFIX + 'unregister', { scheme: scheme });
    },
    // The callback gets each event's list of links; gives back a function
    // that removes the listener.
    onOpenUrl: function (callback) {
      return shell.core.__listen('deep-link://new-url', function (payload) {
        callback(payload);
      });
    },
  });
  Object.defineProperty(shell, 'deepLink', { value: member, enumerable: true });
})();
