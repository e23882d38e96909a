// A private session bus and a status-notifier watcher stand-in on it.
#include "watcher_stand_in.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace gtk_test {

namespace {

// The well-known name that status-notifier icons register with.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

}  // namespace

// Starts a private dbus-daemon. If spawning fails, the constructor returns with no address and
// leaves the environment untouched.
PrivateSessionBus::PrivateSessionBus() {
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
  gint out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                &pid_, nullptr, &out, nullptr, &error)) {
    g_error_free(error);
    return;
  }
  // The daemon prints its address on one line once it listens.
  std::string line;
  char c = 0;
  // Reads one byte at a time up to the newline, so nothing past the address line is consumed. It
  // also stops at end of file.
  while (read(out, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  close(out);
  address_ = line;
  if (!address_.empty()) {
    // Set for the whole process, so session-bus connections made afterwards in this process reach
    // this daemon.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
  }
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ != 0) {
    // SIGTERM ends the daemon and g_spawn_close_pid releases the child's pid.
    kill(pid_, SIGTERM);
    g_spawn_close_pid(pid_);
  }
}

// Iterates the default main context without blocking until done returns true or the limit passes.
// When nothing was pending it sleeps 2 ms, so the loop checks the clock instead of busy-spinning.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    if (!g_main_context_iteration(nullptr, FALSE)) {
      g_usleep(2000);
    }
  }
  return true;
}

WatcherStandIn::WatcherStandIn(const std::string& bus_address) {
  GError* error = nullptr;
  // If the connection fails, connection_ stays null, nothing else is set up, and own_name returns
  // false.
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) {
    g_error_free(error);
    return;
  }
  info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // The set-property slot is null, as every property of the interface is read-only.
  static const GDBusInterfaceVTable vtable{&WatcherStandIn::on_call, &WatcherStandIn::on_property, nullptr, {}};
  object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
  // Every signal an icon sends, whatever its interface.
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal, GVariant*,
         gpointer data) {
        auto* self = static_cast<WatcherStandIn*>(data);
        // Only the icons' signals: not the bus's, not the stand-in's own.
        if (std::string_view(sender) != "org.freedesktop.DBus" &&
            std::string_view(sender) != g_dbus_connection_get_unique_name(self->connection_)) {
          // Only the signal member names are kept, in arrival order.
          self->signals_.emplace_back(signal);
        }
      },
      this, nullptr);
}

WatcherStandIn::~WatcherStandIn() {
  // The name is released before the connection it was owned on is closed.
  release_name();
  if (connection_ != nullptr) {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (info_ != nullptr) {
    g_dbus_node_info_unref(info_);
  }
}

bool WatcherStandIn::own_name() {
  if (connection_ == nullptr) {
    return false;
  }
  // Cleared so that the wait sees only this attempt: the acquired callback sets true and the lost
  // callback sets false.
  owned_.reset();
  owner_ = g_bus_own_name_on_connection(
      connection_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<WatcherStandIn*>(data)->owned_ = true; },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<WatcherStandIn*>(data)->owned_ = false; }, this,
      nullptr);
  // True only when the name was acquired before spin_until's limit ran out.
  return spin_until([this] { return owned_.has_value(); }) && *owned_;
}

void WatcherStandIn::release_name() {
  if (owner_ != 0) {
    g_bus_unown_name(owner_);
    owner_ = 0;
  }
}

void WatcherStandIn::on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer data) {
  auto* self = static_cast<WatcherStandIn*>(data);
  const char* service = nullptr;
  // Each method in the XML takes a single string, and "(&s)" borrows it from parameters.
  g_variant_get(parameters, "(&s)", &service);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    // The item is recorded as sender plus service: sender ":1.7" with service
    // "/StatusNotifierItem" gives ":1.7/StatusNotifierItem", in the signal as well as in
    // RegisteredStatusNotifierItems.
    self->registrations_.push_back({sender, service});
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string full = std::string(sender) + service;
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", kWatcherName,
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", full.c_str()), nullptr);
    return;
  }
  // RegisterStatusNotifierHost and any other method get an empty reply and nothing is recorded.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* WatcherStandIn::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                      GError** error, gpointer data) {
  auto* self = static_cast<WatcherStandIn*>(data);
  std::string_view name(property);
  if (name == "RegisteredStatusNotifierItems") {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const Registration& r : self->registrations_) {
      g_variant_builder_add(&items, "s", (r.sender + r.service).c_str());
    }
    return g_variant_builder_end(&items);
  }
  // A host is always reported present, and the protocol version is always 0.
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  // Any other property name gets an unknown-property error and no value.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

GVariant* WatcherStandIn::property(const std::string& name, const std::string& path, const char* interface,
                                   const char* property) {
  // Reads one property through Properties.Get and unwraps the "(v)" reply. It returns null when
  // the call fails; otherwise the caller owns the value.
  GVariant* reply =
      call(name, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, property));
  if (reply == nullptr) {
    return nullptr;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

GVariant* WatcherStandIn::call(const std::string& name, const std::string& path, const char* interface,
                               const char* method, GVariant* args, std::string* error_text) {
  struct Pending {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } pending;
  // Asynchronous, so that an icon on this same main context can answer.
  g_dbus_connection_call(
      connection_, name.c_str(), path.c_str(), interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        GError* error = nullptr;
        pending->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr) {
          pending->error = error->message;
          g_error_free(error);
        }
        pending->done = true;
      },
      &pending);
  // Spinning the default context is what delivers the reply. Afterwards error_text gets the
  // message (empty on success), and the reply is null on error.
  spin_until([&] { return pending.done; });
  if (error_text != nullptr) {
    *error_text = pending.error;
  }
  return pending.reply;
}

}  // namespace gtk_test
