// Test doubles for a page's own tests: the modules of the global page object
// send their calls through one dispatcher, which a test may replace, and a
// test may hand the page an event as the shell would. Replacing the
// dispatcher changes only what this page's modules do: core.invoke and the
// services' members keep going to the shell.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.core || Object.prototype.hasOwnProperty.call(shell, 'testing')) {
    return;
  }
  var core = shell.core;
  var replacement = null;

  // What every module calls: the shell, or the test's stand-in. The answer
  // is always a promise, whatever the stand-in gives back or throws.
  function call(cmd, args) {
    if (replacement === null) {
      return core.invoke(cmd, args);
    }
    var handler = replacement;
    return new Promise(function (resolve) {
      resolve(handler(cmd, args === undefined ? {} : args));
    });
  }

  var testing = Object.freeze({
    // handler(commandKey, args) answers in place of the shell: a value, a
    // promise, or a throw (the call's rejection).
    replaceInvoke: function (handler) {
      if (typeof handler !== 'function') {
        throw new TypeError('replaceInvoke needs a function');
      }
      replacement = handler;
    },
    // Hands the page an event as the shell does: without ids it reaches every
    // listener of the name, with ids only the listenings of those ids.
    deliver: function (event, payload, ids) {
      core.__emit(String(event), payload, ids);
    },
    restore: function () {
      replacement = null;
    },
    isReplaced: function () {
      return replacement !== null;
    },
  });
  Object.defineProperty(shell, 'testing', { value: testing, enumerable: true });
  // A resource id from a number or a handle that carries one; null and
  // undefined stay null where an id is optional.
  function ridOf(value) {
    if (typeof value === 'number') {
      return value;
    }
    if (value && typeof value.rid === 'number') {
      return value.rid;
    }
    throw new TypeError('expected a resource id or a handle with one');
  }
  function optionalRid(value) {
    return value === null || value === undefined ? null : ridOf(value);
  }
  // For the other modules only; not part of the page's API.
  Object.defineProperty(shell, '__call', { value: call });
  Object.defineProperty(shell, '__ridOf', { value: ridOf });
  Object.defineProperty(shell, '__optionalRid', { value: optionalRid });
})();
