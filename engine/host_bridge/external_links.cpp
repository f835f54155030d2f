/*
 * Decides by scheme whether a link may be opened. Web and phone links come back unchanged, while a
 * mail link is rebuilt from its recipient part and the fields on a short list.
 */
#include "host_bridge/external_links.h"

#include <array>
#include <cctype>

namespace kelvra::host_bridge {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A field name as the mail program reads it: percent-decoded, any case.
std::string field_name(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // "%73ubject" decodes to "subject", as 7 * 16 + 3 = 115 is "s", so escapes can't disguise
        // a name. A malformed escape stays as written.
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(encoded[i]);
    }
    return lower(out);
}

std::string mail_link(std::string_view rest) {
    // The fragment goes first, so a "?" inside it isn't taken for the start of the fields.
    rest = rest.substr(0, rest.find('#'));
    auto question = rest.find('?');
    std::string out = "mailto:" + std::string(rest.substr(0, question));
    if (question == std::string_view::npos) return out;
    static constexpr std::array<std::string_view, 4> kept = {"subject", "body", "cc", "bcc"};
    char separator = '?';
    std::string_view fields = rest.substr(question + 1);
    while (!fields.empty()) {
        auto amp = fields.find('&');
        auto field = fields.substr(0, amp);
        auto name = field_name(field.substr(0, field.find('=')));
        for (auto k : kept)
            if (name == k) {
                // The field is copied still encoded; decoding served the comparison alone.
                // "?attach=x&Subject=Hi&body=Yo" becomes "?Subject=Hi&body=Yo": the "?" waits for
                // the first field kept.
                out += separator;
                out += field;
                separator = '&';
            }
        if (amp == std::string_view::npos) break;
        fields.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace

std::optional<std::string> external_link(std::string_view url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string scheme = lower(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (rest.size() <= 2 || rest.substr(0, 2) != "//") return std::nullopt;
        return std::string(url);
    }
    if (scheme == "tel") return std::string(url);
    if (scheme == "mailto") return mail_link(rest);
    return std::nullopt;
}

}  // namespace kelvra::host_bridge
