// Paths: the shell's named folders, and path text helpers answered by the
// shell so that every page reads paths the same way.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'path')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:path|';

  function listOf(args) {
    return Array.prototype.slice.call(args);
  }

  var path = Object.freeze({
    // One of: app_data, app_local_data, app_config, app_cache, app_log,
    // resource, home, desktop, documents, downloads, pictures, temp.
    resolveDirectory: function (directory, relative) {
      var args = { directory: directory };
      if (relative !== undefined && relative !== null) {
        args.path = relative;
      }
      return call(PREFIX + 'resolve_directory', args);
    },
    resolve: function () {
      return call(PREFIX + 'resolve', { paths: listOf(arguments) });
    },
    normalize: function (text) {
      return call(PREFIX + 'normalize', { path: text });
    },
    join: function () {
      return call(PREFIX + 'join', { paths: listOf(arguments) });
    },
    dirname: function (text) {
      return call(PREFIX + 'dirname', { path: text });
    },
    extname: function (text) {
      return call(PREFIX + 'extname', { path: text });
    },
    basename: function (text, ext) {
      var args = { path: text };
      if (ext !== undefined && ext !== null) {
        args.ext = ext;
      }
      return call(PREFIX + 'basename', args);
    },
    isAbsolute: function (text) {
      return call(PREFIX + 'is_absolute', { path: text });
    },
  });
  Object.defineProperty(shell, 'path', { value: path, enumerable: true });
})();
