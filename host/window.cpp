#include "host/window.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/gobject_ptr.h"
#include "core/json_text.h"
#include "core/settings.h"
#include "host/external_links.h"
#include "host_bridge/engine.h"
#include "host_bridge/external_links.h"

namespace kelvra::host {

namespace {

// The root, not "/index.html": the page's router treats the path as a route, and "/" is home
// (index.html is served for it).
constexpr const char* kStartPage = "kelvra://app/";

std::string js_value(const nlohmann::json& value) {
    // Invalid UTF-8 (a path from a foreign file system) is replaced rather than lost.
    return core::json_text(value);
}

bool devtools_requested() {
    const char* v = std::getenv("KELVRA_DEVTOOLS");
    return v && std::string_view(v) == "1";
}

}  // namespace

std::string dispatch_script(const std::string& name, const nlohmann::json& payload) {
    return "window.__kelvraDispatch && window.__kelvraDispatch(" + js_value(name) + ", " + js_value(payload) + ");";
}

MainWindow::MainWindow(GtkApplication* app, WebKitWebContext* context, WebKitNetworkSession* session,
                       host_bridge::Engine& engine)
    : engine_(engine) {
    const auto& s = core::settings();

    const core::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Before any page script: tells the page it runs in the desktop host.
    std::string marker = "window.__KELVRA_DESKTOP__ = {version: " + js_value(s.version) + "};";
    WebKitUserScript* script =
        webkit_user_script_new(marker.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);

    const core::GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(web_settings.get(), devtools_requested());

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                         "user-content-manager", content.get(), "settings", web_settings.get(),
                                         nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);

    // Files dropped from outside are handed to the engine, which lets the view read them and
    // sends it "drag-drop" with their paths. The target runs in the capture phase and claims the
    // drop itself, so WebKit's own drop handling (which would navigate to the file or hand the
    // page a second copy) never receives it; the page still sees the drag hover.
    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    g_signal_connect(drop, "drop", G_CALLBACK(&MainWindow::on_drop), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(drop));

    window_ = gtk_application_window_new(app);
    gtk_widget_set_name(window_, s.window_label.c_str());  // "main", the only window
    gtk_window_set_title(GTK_WINDOW(window_), s.window_title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), s.window_width, s.window_height);
    gtk_widget_set_size_request(window_, s.window_min_width, s.window_min_height);
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);

    webkit_web_view_load_uri(view_, kStartPage);
}

MainWindow::~MainWindow() {
    if (!window_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_window_destroy(GTK_WINDOW(window_));
}

void MainWindow::present() {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::run_script(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    w->view_ = nullptr;
    w->window_ = nullptr;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_in_app(target)) return FALSE;

    // The window never leaves the app and never opens a second window. A link the user
    // clicked goes to the system's handler when it is a web, mail or phone address.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action))
        if (auto link = host_bridge::external_link(target)) launch_external(*link);
    return TRUE;
}

gboolean MainWindow::on_drop(GtkDropTarget*, const GValue* value, double, double, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
    auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
    std::vector<std::string> paths;
    GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
    for (GSList* it = files; it; it = it->next) {
        // Files without a local path (remote locations) cannot be opened by path.
        if (const core::GCharPtr path{g_file_get_path(G_FILE(it->data))}) paths.emplace_back(path.get());
    }
    g_slist_free(files);
    w->engine_.deliver_dropped_files(paths);
    return TRUE;
}

}  // namespace kelvra::host
