/* The floor for the window benchmarks: a GTK window of the application's size holding one
 * WebKitWebView on a small static page, with every WebKit setting at its default. Whatever
 * the application's window costs above this is its own.
 *
 *   bench_bare_webview      (runs until it is sent SIGTERM or its window is closed)
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<style>body{font-family:sans-serif;background:#0a0a0a;color:#e5e5e5;margin:2rem}"
    "h1{color:#fafafa}li{margin:.3rem 0}.card{background:#171717;border:1px solid #262626;"
    "border-radius:8px;padding:1rem;margin:1rem 0}</style></head><body>"
    "<h1>A static page</h1><div class=\"card\"><p>A bare window with one web view, showing "
    "text, a list and a box, for comparison with the application's own window.</p><ul>"
    "<li>First item of the list</li><li>Second item of the list</li>"
    "<li>Third item of the list</li></ul></div></body></html>";

static gboolean on_term(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, on_term, NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
