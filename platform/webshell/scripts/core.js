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
  // Taken now, before the page's own scripts can replace them.
  var fetchFn = window.fetch.bind(window);
  var listeners = new Map();
  var nextId = 1;

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var headers = {};
      var body;
      if (isBytes(args)) {
        headers['Content-Type'] = 'application/octet-stream';
        body = args;
      } else {
        headers['Content-Type'] = 'application/json';
        body = JSON.stringify(args === undefined ? {} : args);
      }
      headers[KEY_HEADER] = KEY;
      fetchFn(BASE + encodeURIComponent(String(cmd)), { method: 'POST', headers: headers, body: body })
        .then(function (response) {
          return response.text().then(function (text) {
            if (!response.ok) {
              reject(text);
              return;
            }
            resolve(text === '' ? null : JSON.parse(text));
          });
        })
        .catch(reject);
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
