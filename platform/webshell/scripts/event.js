// Events between pages: a listening is made in the shell, which hands every
// emission that reaches it to this page with the listening's id.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'event')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:event|';

  function withPayload(args, payload) {
    if (payload !== undefined) {
      args.payload = payload;
    }
    return args;
  }

  // Settles with a function that ends the listening (in the shell and here).
  // The callback gets {event, id, payload}. With a target (a window label)
  // it hears only the emissions to that target.
  function listen(event, callback, target) {
    var args = { event: event };
    if (target !== undefined && target !== null) {
      args.target = target;
    }
    return call(PREFIX + 'listen', args).then(function (id) {
      var stop = shell.core.__listen(
        String(event),
        function (payload) {
          callback({ event: event, id: id, payload: payload });
        },
        id,
      );
      var ended = false;
      return function unlisten() {
        if (ended) {
          return Promise.resolve(null);
        }
        ended = true;
        stop();
        return call(PREFIX + 'unlisten', { event: event, id: id });
      };
    });
  }

  var member = Object.freeze({
    listen: listen,
    once: function (event, callback, target) {
      var unlisten = null;
      var done = false;
      return listen(
        event,
        function (message) {
          if (done) {
            return;
          }
          done = true;
          if (unlisten) {
            unlisten();
          }
          callback(message);
        },
        target,
      ).then(function (stop) {
        unlisten = stop;
        if (done) {
          stop();
        }
        return stop;
      });
    },
    emit: function (event, payload) {
      return call(PREFIX + 'emit', withPayload({ event: event }, payload));
    },
    emitTo: function (target, event, payload) {
      return call(PREFIX + 'emit_to', withPayload({ target: target, event: event }, payload));
    },
  });
  Object.defineProperty(shell, 'event', { value: member, enumerable: true });
})();
