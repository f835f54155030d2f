#pragma once
#include <curl/curl.h>

#include <memory>

namespace kelvra::ai {

// Owners of libcurl's handles: the one way the engine holds them (CURL, CURLM and CURLSH may all
// be `void`, so each has a deleter of its own).
struct CurlEasyCleanup {
    void operator()(CURL* e) const noexcept { curl_easy_cleanup(e); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};
struct CurlShareCleanup {
    void operator()(CURLSH* s) const noexcept { curl_share_cleanup(s); }
};
struct CurlSlistFree {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareCleanup>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

}  // namespace kelvra::ai
