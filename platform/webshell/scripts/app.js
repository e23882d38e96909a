// Application information: what the application and its shell are.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'app')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:app|';
  var nextHandler = 1;

  function ask(command) {
    return function () {
      return call(PREFIX + command, {});
    };
  }

  var app = Object.freeze({
    version: ask('version'),
    name: ask('name'),
    shellVersion: ask('shell_version'),
    identifier: ask('identifier'),
    bundleType: ask('bundle_type'),
    supportsMultipleWindows: ask('supports_multiple_windows'),
    // Listens to one of the application's own events; settles with a function
    // that ends the listening.
    onEvent: function (event, callback) {
      var handler = nextHandler++;
      var stop = shell.core.__listen(String(event), function (payload) {
        callback(payload);
      });
      return call(PREFIX + 'register_listener', { event: event, handler: handler }).then(
        function () {
          return function () {
            stop();
            return call(PREFIX + 'remove_listener', { event: event, handler: handler });
          };
        },
        function (error) {
          stop();
          throw error;
        },
      );
    },
  });
  Object.defineProperty(shell, 'app', { value: app, enumerable: true });
})();
