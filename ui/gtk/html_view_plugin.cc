// The plug-in behind HTML views (html_view_module.h): the only code that links WebKitGTK.

#include <webkit2/webkit2.h>

#include <string>

#include "ui/gtk/html_view_module.h"

namespace {

constexpr const char* kLoading = "skelvan-html-loading";
constexpr const char* kBase = "about:blank";

// Only data: images and inline styles load; nothing leaves the machine.
constexpr const char* kNoNetwork =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; font-src data:; media-src data:\">";

}  // namespace

extern "C" __attribute__((visibility("default"))) GtkWidget* skelvan_html_view_new() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  // Only the document handed in loads; links, frames, refreshes and every other navigation
  // do nothing, so that no page reaches the network however it is written.
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision,
                     WebKitPolicyDecisionType type, gpointer) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool ours = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                    g_object_get_data(G_OBJECT(view), kLoading) && uri && g_str_equal(uri, kBase);
        if (ours) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }),
      nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       g_object_set_data(G_OBJECT(view), kLoading, nullptr);
                     }
                   }),
                   nullptr);
  return view;
}

extern "C" __attribute__((visibility("default"))) void skelvan_html_view_load(
    GtkWidget* view, const char* document) {
  g_object_set_data(G_OBJECT(view), kLoading, GINT_TO_POINTER(1));
  const std::string page = std::string(kNoNetwork) + document;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), kBase);
}
