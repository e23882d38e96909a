// Asks a program's top-level window whether it is alive, the way a window
// manager does (a _NET_WM_PING client message, which the toolkit answers from
// its main loop), about once a millisecond, and prints every answer:
//   wm_ping_probe PID
// waits for a mapped top-level window of process PID on $DISPLAY, then writes
// "<unix time of the ping, ms> <round trip, ms>" lines on stdout until the
// window goes away or the probe is killed. An unanswered ping is given up
// after 10 s and printed with that wait.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

double now_ms(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The window is gone (or never was): the probe has nothing left to ask.
int on_x_error(Display* /*display*/, XErrorEvent* /*error*/) { std::exit(0); }

std::optional<long> window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<long> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1) {
    pid = *reinterpret_cast<long*>(data);
  }
  XFree(data);
  return pid;
}

// A mapped child of the root window that belongs to `pid`.
std::optional<Window> find_window(Display* display, long pid, Atom pid_atom) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (window_pid(display, children[i], pid_atom) == pid && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wm_ping_probe PID\n");
    return 2;
  }
  const long pid = std::atol(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wm_ping_probe: no display\n");
    return 1;
  }
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  const Window root = DefaultRootWindow(display);

  std::optional<Window> window;
  for (int tries = 0; tries < 6000 && !window; ++tries) {
    window = find_window(display, pid, pid_atom);
    if (!window) {
      const timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (!window) {
    std::fprintf(stderr, "wm_ping_probe: no window of process %ld\n", pid);
    return 1;
  }
  XSetErrorHandler(&on_x_error);
  // The answer is sent to the root window, to whoever listens to its children.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSelectInput(display, *window, StructureNotifyMask);

  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  for (long serial = 1;; ++serial) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = *window;
    message.xclient.message_type = protocols;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(ping);
    message.xclient.data.l[1] = serial;  // stands for the server time a manager would send
    message.xclient.data.l[2] = static_cast<long>(*window);
    const double sent_at = now_ms(CLOCK_REALTIME);
    const double sent = now_ms(CLOCK_MONOTONIC);
    XSendEvent(display, *window, False, NoEventMask, &message);
    XFlush(display);
    bool answered = false;
    while (!answered) {
      while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == *window) {
          return 0;
        }
        if (event.type == ClientMessage && event.xclient.message_type == protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == serial) {
          answered = true;
        }
      }
      if (answered) {
        break;
      }
      const double waited = now_ms(CLOCK_MONOTONIC) - sent;
      if (waited >= 10'000) {
        break;
      }
      (void)::poll(&connection, 1, 10'000 - static_cast<int>(waited));
    }
    std::printf("%.3f %.3f\n", sent_at, now_ms(CLOCK_MONOTONIC) - sent);
    std::fflush(stdout);
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
}
