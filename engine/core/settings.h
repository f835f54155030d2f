#pragma once
#include <string>
#include <vector>

namespace kelvra::core {

// Compiled-in settings. Service addresses can be overridden by environment variables for
// development and tests (KELVRA_AI_SERVICE_URL, KELVRA_ACCOUNT_URL, KELVRA_PROVIDER_URL,
// KELVRA_UPDATE_URL). The OCR trained data's folder is fixed at build time, beside its digest.
struct Settings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string author;
    std::string frontend_entry;
    std::vector<std::string> icons;
    std::string window_label;
    std::string window_title;
    int window_width;
    int window_height;
    int window_min_width;
    int window_min_height;

    std::string ai_service_url;     // the maker's AI service base
    std::string account_url;        // hosted authentication and database service
    std::string account_domain;     // its domain, for the security policy's wildcard
    std::string provider_url;       // AI provider API base (version path included)
    std::string update_url;         // update server base
    std::string update_manifest_path;
    std::string update_public_key;  // Base64 of a two-line minisign public key
    std::string web_font_css_origin;
    std::string web_font_file_origin;
    std::string support_email;
    std::string website_url;        // the product's web address (links in exported notes)

    // The OCR engine's English trained data: its folder and the SHA-256 the file must have.
    std::string ocr_tessdata_dir;
    std::string ocr_traineddata_sha256;
    // OCR on this device only: the page text comes from the local engine, nothing is sent.
    bool ocr_local_only = false;

    // The page's content security policy, built from the origins above.
    std::string content_security_policy() const;
};

// Defaults with the environment overrides applied (read once, at first call).
const Settings& settings();
// Defaults only, for tests.
Settings default_settings();
// Applies the environment overrides to `s`.
void apply_env_overrides(Settings& s);

}  // namespace kelvra::core
