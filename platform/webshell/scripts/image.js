// Images held by the shell for this window, each named by a resource id:
// from RGBA pixels, from the bytes of a PNG or JPEG file, or from a path.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'image')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:image|';

  function bytesOf(value) {
    if (value instanceof ArrayBuffer) {
      return new Uint8Array(value);
    }
    if (ArrayBuffer.isView(value)) {
      return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    }
    if (Array.isArray(value)) {
      return Uint8Array.from(value);
    }
    throw new TypeError('expected bytes (an ArrayBuffer, a typed array or a list of numbers)');
  }

  // Base64 in pieces, so large images do not overflow the argument list.
  function toBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function fromBase64(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }

  function handle(rid) {
    return Object.freeze({
      rid: rid,
      rgba: function () {
        return call(PREFIX + 'rgba', { rid: rid }).then(fromBase64);
      },
      size: function () {
        return call(PREFIX + 'size', { rid: rid });
      },
      close: function () {
        return call('service:resources|close', { rid: rid });
      },
    });
  }

  var image = Object.freeze({
    create: function (rgba, width, height) {
      return call(PREFIX + 'new', { rgba: toBase64(bytesOf(rgba)), width: width, height: height }).then(handle);
    },
    fromBytes: function (bytes) {
      return call(PREFIX + 'from_bytes', { bytes: toBase64(bytesOf(bytes)) }).then(handle);
    },
    fromPath: function (path) {
      return call(PREFIX + 'from_path', { path: path }).then(handle);
    },
    // A handle for an image id the page already holds.
    of: handle,
  });
  Object.defineProperty(shell, 'image', { value: image, enumerable: true });
})();
