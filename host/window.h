#pragma once
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kelvra::host_bridge {
class Engine;
}

namespace kelvra::host {

// The window "main": one web view showing kelvra://app/index.html. Main thread only.
class MainWindow {
public:
    // `context` already serves the kelvra scheme; `session` keeps the page's own web data.
    MainWindow(GtkApplication* app, WebKitWebContext* context, WebKitNetworkSession* session,
               host_bridge::Engine& engine);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void present();
    // False once the user has closed the window.
    bool alive() const { return view_ != nullptr; }
    // Runs `script` in the page; the result and any error are ignored.
    void run_script(const std::string& script);

private:
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_drop(GtkDropTarget* target, const GValue* value, double x, double y, gpointer self);

    host_bridge::Engine& engine_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

// The page call that delivers one engine event: __kelvraDispatch(name, payload).
std::string dispatch_script(const std::string& name, const nlohmann::json& payload);

}  // namespace kelvra::host
