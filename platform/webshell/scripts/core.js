// The shell's global page object: core.invoke sends one command through the
// command bridge. The key below is filled in for each run; the bridge drops
// every call that does not carry it.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__WEBSHELL__')) {
    return;
  }
  var KEY = '__WEBSHELL_INVOKE_KEY__';
  var BASE = '__WEBSHELL_CHANNEL_BASE__';
  var KEY_HEADER = 'webshell-invoke-key';
  // Everything a call touches is taken now, before the page's own scripts
  // run, and later called without a lookup that page code could redirect: a
  // setter or getter on a prototype, or a replaced global or method, would
  // otherwise see the key or the request that carries it.
  var apply = Reflect.apply;
  var fetchFn = window.fetch;
  var PromiseCtor = Promise;
  var then = Promise.prototype.then;
  var responseOk = Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get;
  var responseText = Response.prototype.text;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var toText = String;
  var isView = ArrayBuffer.isView;
  var ArrayBufferCtor = ArrayBuffer;
  var listeners = new Map();
  var nextId = 1;

  function isBytes(value) {
    return value instanceof ArrayBufferCtor || isView(value);
  }

  function invoke(cmd, args) {
    var url = BASE + encode(toText(cmd));
    var bytes = isBytes(args);
    var body = bytes ? args : stringify(args === undefined ? {} : args);
    return new PromiseCtor(function (resolve, reject) {
      // Objects without a prototype, written as literals: neither building
      // them nor the engine's reading of them runs any page code.
      var headers = {
        __proto__: null,
        'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
        [KEY_HEADER]: KEY,
      };
      var init = { __proto__: null, method: 'POST', headers: headers, body: body };
      var sent = apply(fetchFn, window, [url, init]);
      apply(then, sent, [
        function (response) {
          var ok = apply(responseOk, response, []);
          apply(then, apply(responseText, response, []), [
            function (text) {
              if (!ok) {
                reject(text);
                return;
              }
              resolve(text === '' ? null : parse(text));
            },
            reject,
          ]);
        },
        reject,
      ]);
    });
  }

  // Listeners of the events that the shell hands to this page. A delivery
  // that names listening ids (a page's emission) reaches only the listeners
  // made for those ids; one without ids (the shell's own events) reaches
  // every listener of its name.
  function listen(event, callback, listening) {
    var id = nextId++;
    if (!listeners.has(event)) {
      listeners.set(event, new Map());
    }
    listeners.get(event).set(id, { callback: callback, listening: listening });
    return function unlisten() {
      var forEvent = listeners.get(event);
      if (forEvent) {
        forEvent.delete(id);
      }
    };
  }

  function emit(event, payload, ids) {
    var forEvent = listeners.get(event);
    if (!forEvent) {
      return;
    }
    var named = Array.isArray(ids);
    Array.from(forEvent.values()).forEach(function (entry) {
      if (named && ids.indexOf(entry.listening) < 0) {
        return;
      }
      try {
        entry.callback(payload);
      } catch (error) {
        setTimeout(function () {
          throw error;
        });
      }
    });
  }

  var core = {};
  Object.defineProperty(core, 'invoke', { value: invoke, enumerable: true });
  Object.defineProperty(core, '__listen', { value: listen });
  Object.defineProperty(core, '__emit', { value: emit });
  Object.freeze(core);

  var shell = {};
  Object.defineProperty(shell, 'core', { value: core, enumerable: true });
  Object.defineProperty(window, '__WEBSHELL__', { value: shell });
})();
