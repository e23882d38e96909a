// The link opener's page functions, on the shell's global page object.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.core || Object.prototype.hasOwnProperty.call(shell, 'opener')) {
    return;
  }
  var invoke = shell.core.invoke;
  var PREFIX = 'service:link-opener|';
  function withProgram(args, program) {
    if (program !== undefined && program !== null) {
      args.with = program;
    }
    return args;
  }
  var member = Object.freeze({
    openPath: function (path, program) {
      return invoke(PREFIX + 'open_path', withProgram({ path: path }, program));
    },
    openUrl: function (url, program) {
      return invoke(PREFIX + 'open_url', withProgram({ url: url }, program));
    },
    revealItemInDir: function (paths) {
      return invoke(PREFIX + 'reveal_in_folder', { paths: Array.isArray(paths) ? paths : [paths] });
    },
  });
  Object.defineProperty(shell, 'opener', { value: member, enumerable: true });
})();
