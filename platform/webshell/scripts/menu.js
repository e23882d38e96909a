// Menus built by the page: menus, submenus and their items live in the shell
// under resource ids; a menu can be popped up in this window, become its
// menu bar, or be a status-bar icon's menu. A click on an item reaches the
// callback given when the item was made.
(function () {
  'use strict';
  var shell = window.__WEBSHELL__;
  if (!shell || !shell.__call || Object.prototype.hasOwnProperty.call(shell, 'menu')) {
    return;
  }
  var call = shell.__call;
  var PREFIX = 'service:menu|';
  var clickCallbacks = new Map();

  shell.core.__listen('menu://item-clicked', function (payload) {
    var callback = payload && clickCallbacks.get(payload.rid);
    if (callback) {
      callback(payload);
    }
  });

  var ridOf = shell.__ridOf;
  var optionalRid = shell.__optionalRid;

  function ridsOf(items) {
    return (Array.isArray(items) ? items : [items]).map(ridOf);
  }

  function describe(value) {
    return value === null ? null : handle(value);
  }

  function handle(description) {
    var rid = description.rid;
    function on(command, extra) {
      var args = { rid: rid };
      for (var key in extra) {
        if (Object.prototype.hasOwnProperty.call(extra, key)) {
          args[key] = extra[key];
        }
      }
      return call(PREFIX + command, args);
    }
    return Object.freeze({
      rid: rid,
      id: description.id,
      kind: description.kind,
      append: function (items) {
        return on('append', { items: ridsOf(items) });
      },
      prepend: function (items) {
        return on('prepend', { items: ridsOf(items) });
      },
      insert: function (items, position) {
        return on('insert', { items: ridsOf(items), position: position });
      },
      remove: function (item) {
        return on('remove', { item: ridOf(item) });
      },
      removeAt: function (position) {
        return on('remove_at', { position: position }).then(describe);
      },
      items: function () {
        return on('items', {}).then(function (list) {
          return list.map(handle);
        });
      },
      get: function (id) {
        return on('get', { id: id }).then(describe);
      },
      popup: function (at) {
        return on('popup', at ? { at: { x: at.x, y: at.y } } : {});
      },
      setAsAppMenu: function () {
        return on('set_as_app_menu', {});
      },
      setAsWindowMenu: function () {
        return on('set_as_window_menu', {});
      },
      setAsWindowsMenuForApp: function () {
        return on('set_as_windows_menu_for_app', {});
      },
      setAsHelpMenuForApp: function () {
        return on('set_as_help_menu_for_app', {});
      },
      text: function () {
        return on('text', {});
      },
      setText: function (text) {
        return on('set_text', { text: text });
      },
      isEnabled: function () {
        return on('is_enabled', {});
      },
      setEnabled: function (enabled) {
        return on('set_enabled', { enabled: enabled });
      },
      setAccelerator: function (accelerator) {
        return on('set_accelerator', { accelerator: accelerator === undefined ? null : accelerator });
      },
      isChecked: function () {
        return on('is_checked', {});
      },
      setChecked: function (checked) {
        return on('set_checked', { checked: checked });
      },
      setIcon: function (image) {
        return on('set_icon', { icon: optionalRid(image) });
      },
      close: function () {
        clickCallbacks.delete(rid);
        return call('service:resources|close', { rid: rid });
      },
    });
  }

  // Makes one menu resource of `kind`; the options that the kind takes are
  // passed on, and an `onClick` callback is kept here.
  function make(kind, options) {
    options = options || {};
    var args = { kind: kind };
    ['id', 'text', 'enabled', 'accelerator', 'checked'].forEach(function (key) {
      if (options[key] !== undefined) {
        args[key] = options[key];
      }
    });
    if (options.icon !== undefined && options.icon !== null) {
      args.icon = ridOf(options.icon);
    }
    if (options.items !== undefined) {
      args.items = ridsOf(options.items);
    }
    return call(PREFIX + 'new', args).then(function (description) {
      if (typeof options.onClick === 'function') {
        clickCallbacks.set(description.rid, options.onClick);
      }
      return handle(description);
    });
  }

  var menu = Object.freeze({
    create: function (options) {
      return make('menu', options);
    },
    submenu: function (options) {
      return make('submenu', options);
    },
    item: function (options) {
      return make('item', options);
    },
    check: function (options) {
      return make('check', options);
    },
    icon: function (options) {
      return make('icon', options);
    },
    separator: function () {
      return make('separator', {});
    },
    createDefault: function () {
      return call(PREFIX + 'create_default', {}).then(handle);
    },
  });
  Object.defineProperty(shell, 'menu', { value: menu, enumerable: true });
})();
