// Screen units: the shell answers positions and sizes in physical pixels
// (logical pixels times the window's scale factor). These helpers convert
// between the two without asking the shell.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.core || Object.prototype.hasOwnProperty.call(shell, 'units')) {
    return;
  }

  function checkScale(scale) {
    if (typeof scale !== 'number' || !(scale > 0) || !isFinite(scale)) {
      throw new TypeError('the scale factor must be a positive number');
    }
  }

  // A position {x, y} or a size {width, height}, each member multiplied by
  // `factor` and, for physical pixels, rounded to whole pixels.
  function convert(value, factor, round) {
    if (value === null || typeof value !== 'object') {
      throw new TypeError('expected a position {x, y} or a size {width, height}');
    }
    var fix = round
      ? function (n) {
          return Math.round(n * factor);
        }
      : function (n) {
          return n * factor;
        };
    if (typeof value.x === 'number' && typeof value.y === 'number') {
      return { x: fix(value.x), y: fix(value.y) };
    }
    if (typeof value.width === 'number' && typeof value.height === 'number') {
      return { width: fix(value.width), height: fix(value.height) };
    }
    throw new TypeError('expected a position {x, y} or a size {width, height}');
  }

  var units = Object.freeze({
    position: function (x, y) {
      return { x: x, y: y };
    },
    size: function (width, height) {
      return { width: width, height: height };
    },
    toPhysical: function (value, scale) {
      checkScale(scale);
      return convert(value, scale, true);
    },
    toLogical: function (value, scale) {
      checkScale(scale);
      return convert(value, 1 / scale, false);
    },
  });
  Object.defineProperty(shell, 'units', { value: units, enumerable: true });
})();
