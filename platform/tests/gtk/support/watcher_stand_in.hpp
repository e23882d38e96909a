#pragma once
// The desktop's side of status-bar icons for tests: a private session bus
// (its own dbus-daemon) and a stand-in of the status-notifier watcher on a
// connection of its own, which records the icons that register and reads
// their properties and menus over the bus as a status-bar host would.
// Everything runs on the calling thread's default main context; the waits
// turn that context until their condition holds.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gtk_test {

// A dbus-daemon of this test alone. The constructor points this process's
// session bus (DBUS_SESSION_BUS_ADDRESS) at it, so call it before anything
// connects to the session bus.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] bool running() const { return !address_.empty(); }

 private:
  GPid pid_ = 0;
  std::string address_;
};

// Turns the default main context until `done` or the time runs out.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

struct Registration {
  std::string sender;   // the icon's unique bus name
  std::string service;  // what it passed: a bus name or an object path
};

class WatcherStandIn {
 public:
  explicit WatcherStandIn(const std::string& bus_address);
  ~WatcherStandIn();
  WatcherStandIn(const WatcherStandIn&) = delete;
  WatcherStandIn& operator=(const WatcherStandIn&) = delete;

  // Owns the watcher's well-known name (waits until it does).
  bool own_name();
  // Gives it up again, as a desktop's status bar that goes away.
  void release_name();

  [[nodiscard]] const std::vector<Registration>& registrations() const { return registrations_; }
  // Signal names seen from icons ("NewTitle", "LayoutUpdated", …), in order.
  [[nodiscard]] const std::vector<std::string>& signals() const { return signals_; }

  // A property of an interface on an object of `name`; null on an error.
  [[nodiscard]] GVariant* property(const std::string& name, const std::string& path, const char* interface,
                                   const char* property);
  // Calls a method and waits for its reply (null on an error, `error` set).
  [[nodiscard]] GVariant* call(const std::string& name, const std::string& path, const char* interface,
                               const char* method, GVariant* args, std::string* error = nullptr);

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  guint subscription_ = 0;
  std::optional<bool> owned_;
  std::vector<Registration> registrations_;
  std::vector<std::string> signals_;
};

}  // namespace gtk_test
