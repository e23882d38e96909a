// Status-bar icons made by the page, named by resource ids. A click on the
// icon reaches the `onClick` callback given when it was made.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'tray')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:tray|';
  var clickCallbacks = new Map();

  shell.core.__listen('tray://click', function (payload) {
    var callback = payload && clickCallbacks.get(payload.rid);
    if (callback) {
      callback(payload);
    }
  });

  var ridOf = shell.__ridOf;
  var optionalRid = shell.__optionalRid;

  function handle(description) {
    var rid = description.rid;
    function on(command, args) {
      args.rid = rid;
      return call(PREFIX + command, args);
    }
    return Object.freeze({
      rid: rid,
      id: description.id,
      setIcon: function (image) {
        return on('set_icon', { icon: optionalRid(image) });
      },
      setMenu: function (menu) {
        return on('set_menu', { menu: optionalRid(menu) });
      },
      setTooltip: function (text) {
        return on('set_tooltip', { tooltip: text === undefined ? null : text });
      },
      setTitle: function (text) {
        return on('set_title', { title: text === undefined ? null : text });
      },
      setVisible: function (visible) {
        return on('set_visible', { visible: visible });
      },
      setTempDirPath: function (path) {
        return on('set_temp_dir_path', { path: path === undefined ? null : path });
      },
      setIconAsTemplate: function (template) {
        return on('set_icon_as_template', { template: template });
      },
      setIconWithTemplate: function (image, template) {
        return on('set_icon_with_template', { icon: optionalRid(image), template: template });
      },
      setShowMenuOnLeftClick: function (show) {
        return on('set_show_menu_on_left_click', { show: show });
      },
      close: function () {
        clickCallbacks.delete(rid);
        return call('service:resources|close', { rid: rid });
      },
    });
  }

  function describe(value) {
    return value === null ? null : handle(value);
  }

  var tray = Object.freeze({
    // Options: id, icon (an image), menu, tooltip, title, visible,
    // showMenuOnLeftClick, iconAsTemplate, tempDirPath, onClick.
    create: function (options) {
      options = options || {};
      var args = {};
      var names = {
        id: 'id',
        tooltip: 'tooltip',
        title: 'title',
        visible: 'visible',
        showMenuOnLeftClick: 'show_menu_on_left_click',
        iconAsTemplate: 'icon_as_template',
        tempDirPath: 'temp_dir_path',
      };
      Object.keys(names).forEach(function (key) {
        if (options[key] !== undefined) {
          args[names[key]] = options[key];
        }
      });
      if (options.icon !== undefined && options.icon !== null) {
        args.icon = ridOf(options.icon);
      }
      if (options.menu !== undefined && options.menu !== null) {
        args.menu = ridOf(options.menu);
      }
      return call(PREFIX + 'new', args).then(function (description) {
        if (typeof options.onClick === 'function') {
          clickCallbacks.set(description.rid, options.onClick);
        }
        return handle(description);
      });
    },
    getById: function (id) {
      return call(PREFIX + 'get_by_id', { id: id }).then(describe);
    },
    removeById: function (id) {
      return call(PREFIX + 'remove_by_id', { id: id });
    },
  });
  Object.defineProperty(shell, 'tray', { value: tray, enumerable: true });
})();
