/*
 * Copies libsoup headers into a map under lower-case names, so that a lookup needs only one
 * spelling.
 */
#include "server/soup_headers.h"

#include <cctype>

namespace kelvra::server {

std::map<std::string, std::string> lower_case_headers(SoupMessageHeaders* headers) {
    std::map<std::string, std::string> out;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
            std::string key(name);
            // std::tolower is undefined for negative values, hence the cast to unsigned char.
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            (*static_cast<std::map<std::string, std::string>*>(data))[key] = value;
        },
        &out);
    return out;
}

}  // namespace kelvra::server
