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
  var SEGMENT_HEADER = 'webshell-call-segment';
  // A JSON text longer than this (in UTF-16 code units) goes in segments of
  // this length, one request each: the engine hands every request to the
  // shell on the thread that draws the windows, and one huge request would
  // hold them all still.
  var SEGMENT_UNITS = 1048576;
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
  var sliceText = String.prototype.slice;
  var codeAt = String.prototype.charCodeAt;
  var getRandomValues = Crypto.prototype.getRandomValues;
  var cryptoObj = window.crypto;
  var Uint32ArrayCtor = Uint32Array;
  var numberToString = Number.prototype.toString;
  var listeners = new Map();
  var nextId = 1;

  function isBytes(value) {
    return value instanceof ArrayBufferCtor || isView(value);
  }

  // Objects without a prototype, written as literals: neither building
  // them nor the engine's reading of them runs any page code.
  function post(url, type, body, segment) {
    var headers = { __proto__: null, 'Content-Type': type, [KEY_HEADER]: KEY };
    if (segment !== undefined) {
      headers[SEGMENT_HEADER] = segment;
    }
    var init = { __proto__: null, method: 'POST', headers: headers, body: body };
    return apply(fetchFn, window, [url, init]);
  }

  // Calls `done(ok, text)` with the answer of a request.
  function answered(sent, done, reject) {
    apply(then, sent, [
      function (response) {
        var ok = apply(responseOk, response, []);
        apply(then, apply(responseText, response, []), [
          function (text) {
            done(ok, text);
          },
          reject,
        ]);
      },
      reject,
    ]);
  }

  function callId() {
    var words = apply(getRandomValues, cryptoObj, [new Uint32ArrayCtor(2)]);
    return apply(numberToString, words[0], [36]) + apply(numberToString, words[1], [36]);
  }

  function invoke(cmd, args) {
    var url = BASE + encode(toText(cmd));
    var bytes = isBytes(args);
    var body = bytes ? args : stringify(args === undefined ? {} : args);
    var type = bytes ? 'application/octet-stream' : 'application/json';
    return new PromiseCtor(function (resolve, reject) {
      function settle(ok, text) {
        if (!ok) {
          reject(text);
          return;
        }
        resolve(text === '' ? null : parse(text));
      }
      if (bytes || typeof body !== 'string' || body.length <= SEGMENT_UNITS) {
        answered(post(url, type, body), settle, reject);
        return;
      }
      // The text is cut, not its bytes, so that the engine encodes each segment
      // straight into its request; a cut never parts a surrogate pair, so the
      // segments' UTF-8 joined is the whole text's.
      function cutAfter(start) {
        var end = start + SEGMENT_UNITS;
        if (end >= body.length) {
          return body.length;
        }
        var unit = apply(codeAt, body, [end - 1]);
        return unit >= 0xd800 && unit <= 0xdbff ? end + 1 : end;
      }
      var count = 0;
      for (var at = 0; at < body.length; at = cutAfter(at)) {
        count += 1;
      }
      // One segment after the other: each is checked like a whole call, and
      // the last one is answered with the call's answer.
      var id = callId();
      function send(index, start) {
        var end = cutAfter(start);
        answered(
          post(url, type, apply(sliceText, body, [start, end]), id + ' ' + index + ' ' + count),
          function (ok, text) {
            if (index + 1 === count || !ok) {
              settle(ok, text);
              return;
            }
            send(index + 1, end);
          },
          reject,
        );
      }
      send(0, 0);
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
