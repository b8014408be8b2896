/*
 * Lets a test find and work another process's tray menu and windows from outside. TrayMenu::find
 * searches the session bus for a connection of the given process that serves a menu, and keeps the
 * address, labels and ids that the click methods later send back. XWindow::find does the like on
 * the X display and keeps the window's id, for which the other methods open a fresh connection
 * each time. Xlib is reached through a table of functions loaded at run time, so each use begins
 * with X11::get or open_display, and a missing library or display reads as nothing found.
 */
#include "desktop.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gio/gio.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::test {

namespace {

// ---- Session bus -----------------------------------------------------------------------------

struct VariantFree {
  // Not run for a null pointer, so a failed call needs no special care.
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantFree>;

// Makes one blocking call with a limit of 10 seconds. Any failure, including a reply whose type
// differs from reply_type, gives null and its error text is dropped. Freshly built arguments are
// floating, and the call takes them over, so callers don't release them.
Variant call(GDBusConnection* bus, const char* dest, const char* path, const char* iface,
             const char* method, GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, dest, path, iface, method, args, G_VARIANT_TYPE(reply_type),
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return Variant(reply);
}

// The menu's entries in order, each (id, {label, type, ...}, children) under the root; a
// separator shows as "-".
std::vector<std::pair<std::string, int>> menu_items(GVariant* layout) {
  std::vector<std::pair<std::string, int>> items;
  // The layout is a revision number followed by the root node; the root is an id, its properties
  // and its children, hence child 1 and then child 2. Only this first level is read, not submenus.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child sits in a variant of its own that has to be opened first. Every step returns a
    // new reference, which is why three are released at the end of the round.
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    const char* type = nullptr;
    // The type is looked at first, so a separator is never listed by a label. An entry with
    // neither is left out. The looked-up text points into props and is copied into the list before
    // props is released.
    if (g_variant_lookup(props, "type", "&s", &type) && type != nullptr &&
        std::string_view(type) == "separator") {
      items.emplace_back("-", id);
    } else if (g_variant_lookup(props, "label", "&s", &label) && label != nullptr) {
      items.emplace_back(label, id);
    }
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return items;
}

// ---- X display, through libX11 as the process already has it -------------------------------

struct X11 {
  // The types come from the Xlib header, so a call through the table is checked like a direct one.
  decltype(&XOpenDisplay) open_display;
  decltype(&XCloseDisplay) close_display;
  decltype(&XDefaultRootWindow) default_root;
  decltype(&XQueryTree) query_tree;
  decltype(&XFetchName) fetch_name;
  decltype(&XFree) free;
  decltype(&XGetWindowAttributes) get_attributes;
  decltype(&XInternAtom) intern_atom;
  decltype(&XSendEvent) send_event;
  decltype(&XSync) sync;
  decltype(&XGetWindowProperty) get_property;

  static const X11* get() {
    // Loaded once, on first use, and kept for the life of the process; the library is not closed,
    // so the pointers stay valid.
    static const X11 x11 = [] {
      // All pointers start as null, and they stay so if the library can't be opened.
      X11 x{};
      void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
      if (lib == nullptr) return x;
      const auto sym = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      };
      sym(x.open_display, "XOpenDisplay");
      sym(x.close_display, "XCloseDisplay");
      sym(x.default_root, "XDefaultRootWindow");
      sym(x.query_tree, "XQueryTree");
      sym(x.fetch_name, "XFetchName");
      sym(x.free, "XFree");
      sym(x.get_attributes, "XGetWindowAttributes");
      sym(x.intern_atom, "XInternAtom");
      sym(x.send_event, "XSendEvent");
      sym(x.sync, "XSync");
      sym(x.get_property, "XGetWindowProperty");
      return x;
    }();
    // The sync pointer stands for the whole table: null means that callers get no table at all.
    return x11.sync != nullptr ? &x11 : nullptr;
  }
};

struct DisplayClose {
  // A display can only have been opened through the table, so the table is there when this runs.
  void operator()(Display* d) const { X11::get()->close_display(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

DisplayPtr open_display() {
  const X11* x = X11::get();
  if (x == nullptr) return nullptr;
  // A null name makes Xlib take the display from the DISPLAY variable. If none can be opened, the
  // result is empty.
  return DisplayPtr(x->open_display(nullptr));
}

}  // namespace

// Gives nothing when there is no session bus, or when no connection of the process answers with a
// menu at item_path plus "/Menu".
std::optional<TrayMenu> TrayMenu::find(pid_t pid, const std::string& item_path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  std::optional<TrayMenu> found;
  Variant names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "ListNames", nullptr, "(as)");
  if (names) {
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    while (!found && g_variant_iter_next(iter, "&s", &name)) {
      // Each connection has a unique name beginning with a colon; well-known names are only
      // further names for the same connections, so they are skipped.
      if (name[0] != ':') continue;
      Variant owner =
          call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
      guint32 owner_pid = 0;
      // A connection may close between the listing and this question, so a failed answer only
      // moves on to the next name.
      if (!owner) continue;
      g_variant_get(owner.get(), "(u)", &owner_pid);
      if (static_cast<pid_t>(owner_pid) != pid) continue;
      const std::string menu_path = item_path + "/Menu";
      // Asks from the root (0) to any depth (-1), with an empty property list, which stands for
      // all properties.
      Variant layout =
          call(bus, name, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
      // A process can hold several bus connections, and one without the menu doesn't end the
      // search.
      if (!layout) continue;
      TrayMenu menu;
      menu.bus_name_ = name;
      menu.item_path_ = item_path;
      menu.menu_path_ = menu_path;
      for (const auto& [label, id] : menu_items(layout.get())) {
        menu.entries_.push_back(label);
        // Separators count in the ordered entries but can't be clicked. If two entries share a
        // label, the later id replaces the earlier one.
        if (label != "-") menu.items_[label] = id;
      }
      found = std::move(menu);
    }
    g_variant_iter_free(iter);
  }
  g_object_unref(bus);
  return found;
}

// An unknown label gives false without touching the bus. True means the process answered the
// event, not that the entry's action has finished.
bool TrayMenu::click(const std::string& label) const {
  auto it = items_.find(label);
  if (it == items_.end()) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // The arguments are the entry's id, the event's name, unused data and a zero timestamp.
  Variant done =
      call(bus, bus_name_.c_str(), menu_path_.c_str(), "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", it->second, "clicked", g_variant_new_int32(0), 0u), "()");
  g_object_unref(bus);
  return done != nullptr;
}

bool TrayMenu::middle_click() const {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // The two zeros are the screen position of the click.
  Variant done = call(bus, bus_name_.c_str(), item_path_.c_str(), "org.kde.StatusNotifierItem",
                      "SecondaryActivate", g_variant_new("(ii)", 0, 0), "()");
  g_object_unref(bus);
  return done != nullptr;
}

// The _NET_WM_PID of a window, 0 when it has none.
static unsigned long window_pid(Display* display, ::Window window) {
  const X11* x = X11::get();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  const Atom property = x->intern_atom(display, "_NET_WM_PID", False);
  // Asks for a single item. Xlib hands out format 32 data as an array of unsigned long even where
  // that is 64 bits wide, so the value is read as that type.
  if (x->get_property(display, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                      &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    pid = *reinterpret_cast<unsigned long*>(data);
  }
  // The buffer is released even when its format or count was not the expected one.
  if (data != nullptr) x->free(data);
  return pid;
}

// Looks only at direct children of the root window. Both the title and the process id must match,
// so a window of another process with the same title is passed over.
std::optional<XWindow> XWindow::find(const std::string& title, pid_t pid) {
  const X11* x = X11::get();
  DisplayPtr display = open_display();
  if (!display) return std::nullopt;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  std::optional<XWindow> found;
  if (x->query_tree(display.get(), x->default_root(display.get()), &root, &parent, &children,
                    &count) != 0) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      // A window without a name is skipped; a name that was fetched is released whether it matched
      // or not.
      if (x->fetch_name(display.get(), children[i], &name) != 0 && name != nullptr) {
        if (title == name &&
            window_pid(display.get(), children[i]) == static_cast<unsigned long>(pid)) {
          XWindow w;
          w.id_ = children[i];
          found = w;
        }
        x->free(name);
      }
    }
    if (children != nullptr) x->free(children);
  }
  return found;
}

bool XWindow::viewable() const {
  const X11* x = X11::get();
  DisplayPtr display = open_display();
  if (!display) return false;
  XWindowAttributes attributes{};
  if (x->get_attributes(display.get(), id_, &attributes) == 0) return false;
  // Viewable means that the window and all its ancestors are mapped; it may still be covered by
  // others.
  return attributes.map_state == IsViewable;
}

// Sends the message a window manager sends when its close button is pressed. The application
// decides what to do with it, so the window may well stay.
bool XWindow::request_close() const {
  const X11* x = X11::get();
  DisplayPtr display = open_display();
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id_;
  event.xclient.message_type = x->intern_atom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(x->intern_atom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  const Status sent = x->send_event(display.get(), id_, False, NoEventMask, &event);
  // Waits until the server has handled the request before the connection is closed.
  x->sync(display.get(), False);
  // Nonzero says only that the event could be sent, not that the window closed.
  return sent != 0;
}

}  // namespace kavrel::test
