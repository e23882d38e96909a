// Windows: queries about a window (the calling one without a label) and the
// monitors, and the one change a page may make, switching its own window
// between maximised and normal. Positions and sizes are physical pixels.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'window')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:window|';

  function about(command) {
    return function (label) {
      return call(PREFIX + command, label === undefined || label === null ? {} : { label: label });
    };
  }

  var member = {
    all: function () {
      return call(PREFIX + 'get_all_windows', {});
    },
    primaryMonitor: function () {
      return call(PREFIX + 'primary_monitor', {});
    },
    monitors: function () {
      return call(PREFIX + 'available_monitors', {});
    },
    monitorAt: function (x, y) {
      return call(PREFIX + 'monitor_from_point', { x: x, y: y });
    },
    cursorPosition: function () {
      return call(PREFIX + 'cursor_position', {});
    },
  };
  var queries = {
    scaleFactor: 'scale_factor',
    innerPosition: 'inner_position',
    outerPosition: 'outer_position',
    innerSize: 'inner_size',
    outerSize: 'outer_size',
    isFullscreen: 'is_fullscreen',
    isMinimized: 'is_minimized',
    isMaximized: 'is_maximized',
    isFocused: 'is_focused',
    isDecorated: 'is_decorated',
    isResizable: 'is_resizable',
    isMaximizable: 'is_maximizable',
    isMinimizable: 'is_minimizable',
    isClosable: 'is_closable',
    isVisible: 'is_visible',
    isEnabled: 'is_enabled',
    title: 'title',
    currentMonitor: 'current_monitor',
    theme: 'theme',
    isAlwaysOnTop: 'is_always_on_top',
    activityName: 'activity_name',
    sceneIdentifier: 'scene_identifier',
    toggleMaximize: 'internal_toggle_maximize',
  };
  Object.keys(queries).forEach(function (name) {
    member[name] = about(queries[name]);
  });
  Object.defineProperty(shell, 'window', { value: Object.freeze(member), enumerable: true });
})();
