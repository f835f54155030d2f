/*
 * Fills a Settings record with compiled-in values, lets environment variables replace a few of
 * them, and derives the page's content security policy from the result. settings() runs the first
 * two steps once and then hands out the same constant object, so a variable changed after the
 * first call has no effect there. The policy is put together anew on each call from the fields as
 * they stand, so overridden AI service and provider addresses appear in it.
 */
#include "core/settings.h"

#include <cstdlib>
#include <string_view>

#include "core/version.h"

namespace kelvra::core {

Settings default_settings() {
    // The window sizes have no initialisers in the struct and hold indeterminate values until they
    // are assigned below; a new number field needs a value here too.
    Settings s;
    s.product_name = "Kelvra";
    s.version = KELVRA_VERSION;
    s.identifier = "ai.kelvra.desktop";
    s.description = "Kelvra \u2014 Private AI PDF Reader";
    s.author = "Kelvra";
    s.frontend_entry = "index.html";
    s.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
               "icons/icon.ico"};
    s.window_label = "main";
    s.window_title = "Kelvra";
    s.window_width = 1200;
    s.window_height = 800;
    s.window_min_width = 800;
    s.window_min_height = 600;

    s.ai_service_url = "https://kelvra.app";
    s.account_url = "https://auth.kelvra.app";
    s.account_domain = "kelvra.app";
    s.provider_url = "https://api.venice.ai/api/v1";
    s.update_url = "https://kelvra.app";
    s.update_manifest_path = "/downloads/latest.json";
    // Placeholder key: packages are verified against whatever key this setting holds.
    s.update_public_key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgS0VMVlJBMDAwMDAwMDAwMApSV1FBQUFBQUFB"
        "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBCg==";
    s.web_font_css_origin = "https://fonts.googleapis.com";
    s.web_font_file_origin = "https://fonts.gstatic.com";
    s.support_email = "support@kelvra.app";
    s.website_url = "https://kelvra.app";
    // Debian's tesseract-ocr-eng (Tesseract 5).
    s.ocr_tessdata_dir = "/usr/share/tesseract-ocr/5/tessdata";
    s.ocr_traineddata_sha256 = "7d4322bd2a7749724879683fc3912cb542f19906c83bcc1a52132556427170b2";
    return s;
}

namespace {
// An unset and an empty variable both leave the field as it was, so an override cannot blank an
// address.
void override_from(const char* var, std::string& field) {
    if (const char* v = std::getenv(var); v && *v) field = v;
}

// "https://api.example.com/v1" → "https://api.example.com"
std::string origin_of(const std::string& url) {
    // A URL without "://" comes back whole. For the example above the scheme ends at index 5, so
    // the search starts at 8, past the scheme's own slashes, and the slash found at 23 ends the
    // cut.
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    auto slash = url.find('/', scheme + 3);
    return slash == std::string::npos ? url : url.substr(0, slash);
}
}  // namespace

void apply_env_overrides(Settings& s) {
    override_from("KELVRA_AI_SERVICE_URL", s.ai_service_url);
    override_from("KELVRA_ACCOUNT_URL", s.account_url);
    override_from("KELVRA_PROVIDER_URL", s.provider_url);
    override_from("KELVRA_UPDATE_URL", s.update_url);
    // Exactly "1" turns this on; any other non-empty value turns it off, even if `s` came in with
    // it on.
    if (const char* v = std::getenv("KELVRA_OCR_LOCAL_ONLY"); v && *v) s.ocr_local_only = std::string_view(v) == "1";
}

std::string Settings::content_security_policy() const {
    std::string csp;
    csp += "default-src 'self' blob: data:";
    csp += "; script-src 'self' 'unsafe-inline' blob:";
    csp += "; style-src 'self' 'unsafe-inline' " + web_font_css_origin;
    csp += "; font-src 'self' " + web_font_file_origin + " data:";
    csp += "; img-src 'self' data: blob:";
    // The service addresses are cut to their origins because a policy source with a path such as
    // /api/v1 would match that exact path and none below it. The wildcards cover subdomains of
    // account_domain, not the domain itself.
    csp += "; connect-src 'self' blob: data: " + origin_of(ai_service_url) + " https://*." +
           account_domain + " wss://*." + account_domain + " " + origin_of(provider_url);
    csp += "; worker-src 'self' blob:";
    csp += "; frame-ancestors 'none'";
    return csp;
}

const Settings& settings() {
    // A function-local static is initialised once even when several threads make the first call
    // together; the others wait for it.
    static const Settings s = [] {
        Settings v = default_settings();
        apply_env_overrides(v);
        return v;
    }();
    return s;
}

}  // namespace kelvra::core
