#pragma once
// Every check of the GTK and WebKitGTK versions lives here, so the backend
// code reads straight. The backend needs WebKitGTK 2.40 (request bodies and
// headers of custom schemes, network sessions) and GTK 4.6 (PNG export of
// textures).
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the window shell needs WebKitGTK 2.40 or later (webkitgtk-6.0)"
#endif
#if !GTK_CHECK_VERSION(4, 6, 0)
#error "the window shell needs GTK 4.6 or later"
#endif

namespace platform::gtk {

// Newer GTK renames the memory format of straight (not premultiplied) RGBA;
// the name used here exists in every GTK 4.
inline constexpr GdkMemoryFormat kStraightRgba = GDK_MEMORY_R8G8B8A8;

}  // namespace platform::gtk
