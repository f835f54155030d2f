/*
 * Runs outbound HTTP requests with libcurl and journals how each one ended. send is stream without
 * a sink: both build a fresh easy and multi handle, then drive the transfer on the calling thread
 * while on_header and on_write fill a Transfer. When the loop ends, stream works out the outcome,
 * records it, tells on_journaled, and only then returns or throws. Requests with credentials share
 * one in-memory cookie jar, guarded by the mutexes in Shared.
 */
#include "ai/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <mutex>

#include "ai/curl_handles.h"
#include "ai/egress_journal.h"
#include "core/log.h"
#include "core/settings.h"

namespace kelvra::ai {

std::string ClientResponse::header(std::string_view lower_name) const {
    // The comparison is exact, so the caller must pass the name in lower case. A header that
    // occurs twice yields its first value, an absent one an empty string.
    for (const auto& [k, v] : headers)
        if (k == lower_name) return v;
    return {};
}

NetworkError::NetworkError(std::string detail, bool response_started)
    : UserError(kNetworkErrorMessage), detail_(std::move(detail)), response_started_(response_started) {}

namespace {

std::once_flag curl_init_once;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Scheme, host (with an explicit port) and path of `url`, for the journal.
void describe_destination(const std::string& url, EgressEntry& e) {
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        auto part = [&](CURLUPart which) {
            char* p = nullptr;
            std::string out;
            // A part the URL lacks makes curl_url_get fail and leaves `p` null, which gives an
            // empty string; curl_free accepts null.
            if (curl_url_get(u, which, &p, 0) == CURLUE_OK && p) out = p;
            curl_free(p);
            return out;
        };
        e.scheme = part(CURLUPART_SCHEME);
        e.host = part(CURLUPART_HOST);
        // Without a flag asking for the default port, only a port written in the URL comes back:
        // host "h" with port 8443 becomes "h:8443", and without a port it stays "h".
        auto port = part(CURLUPART_PORT);
        if (!port.empty()) e.host += ":" + port;
        e.path = part(CURLUPART_PATH);
    } else {
        e.scheme = "invalid";
    }
    curl_url_cleanup(u);
}

// The state curl's callbacks work on for one request. The pointers are borrowed, so the handle,
// token and sink must outlive the transfer; `sink` is null when the body is to be collected in
// `response`.
struct Transfer {
    CURL* easy = nullptr;
    const core::CancellationToken* cancel = nullptr;
    const HttpClient::BodySink* sink = nullptr;
    ClientResponse response;
    std::uint64_t body_bytes = 0;
    std::size_t max_body_bytes = 0;
    bool stopped_by_caller = false;
    bool too_large = false;

    int status() const {
        // Stays 0 until a response head has arrived.
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return static_cast<int>(code);
    }
};

// Receives body bytes from curl. Returning fewer than `n` makes curl end the transfer with
// CURLE_WRITE_ERROR, so the two flags record why it was refused, and stream later tells a caller's
// stop from an oversized body.
size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->cancel->cancelled()) return 0;  // nothing reaches the caller after cancellation
    t->body_bytes += n;
    if (t->sink) {
        if (!(*t->sink)(t->status(), std::string_view(data, n))) {
            t->stopped_by_caller = true;
            return 0;
        }
    } else {
        // Tested before appending, so the body never passes the limit: with a limit of 100 and 90
        // bytes held, a piece of 10 fits and one of 11 ends the transfer.
        if (t->response.body.size() + n > t->max_body_bytes) {
            t->too_large = true;
            return 0;
        }
        t->response.body.append(data, n);
    }
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {  // a new response head (after 1xx): start over
        t->response.headers.clear();
        return n;
    }
    auto colon = line.find(':');
    // The blank line that ends a head has no colon. It still has to be reported as consumed, or
    // curl would abort.
    if (colon == std::string_view::npos) return n;
    std::string name(line.substr(0, colon));
    // Lower case is what ClientResponse::header relies on. The cast matters because tolower is
    // undefined for negative char values.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    t->response.headers.emplace_back(std::move(name), std::string(value));
    return n;
}

}  // namespace

std::string destination_host(const std::string& url) {
    EgressEntry e;
    describe_destination(url, e);
    return e.host;
}

// The cookie jar of the service, shared by all requests that include credentials. Memory only.
struct HttpClient::Shared {
    CurlShare share;
    // One mutex per kind of shared data, indexed by the `data` value curl passes to lock and
    // unlock.
    std::mutex locks[CURL_LOCK_DATA_LAST];

    Shared() {
        share.reset(curl_share_init());
        if (!share) throw std::runtime_error("cannot create the cookie jar");
        curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        // curl hands this pointer back to the lock callbacks, so the object must stay at its
        // address while the share is in use.
        curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

HttpClient::HttpClient(EgressJournal& journal, Limits limits) : journal_(journal), limits_(limits) {
    // The global set-up must come before any other curl handle is made and runs once per process,
    // however many clients exist.
    std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    shared_ = std::make_unique<Shared>();
}

HttpClient::~HttpClient() = default;

void HttpClient::clear_cookies() {
    // An easy handle on the shared jar erases it under the jar's own lock.
    CurlEasy e(curl_easy_init());
    if (!e) throw std::runtime_error("cannot clear the cookies");
    curl_easy_setopt(e.get(), CURLOPT_SHARE, shared_->share.get());
    // Setting this option acts at once; no transfer has to run.
    curl_easy_setopt(e.get(), CURLOPT_COOKIELIST, "ALL");
}

ClientResponse HttpClient::send(const ClientRequest& request, const core::CancellationToken& cancel) {
    // The null sink becomes an empty function, which makes on_write collect the body.
    return stream(request, cancel, nullptr);
}

ClientResponse HttpClient::stream(const ClientRequest& request, const core::CancellationToken& cancel,
                                const BodySink& on_body) {
    EgressEntry entry;
    entry.time_ms = now_ms();
    entry.method = request.method;
    entry.feature = request.feature;
    describe_destination(request.url, entry);

    if (cancel.cancelled()) {
        // Never sent: nothing left the machine, so nothing to journal.
        throw core::Cancelled();
    }

    CurlEasy easy(curl_easy_init());
    CurlMulti multi_handle(curl_multi_init());
    if (!easy || !multi_handle) throw NetworkError("cannot create a transfer", false);
    Transfer t;
    t.easy = easy.get();
    t.cancel = &cancel;
    t.sink = on_body ? &on_body : nullptr;
    t.max_body_bytes = limits_.max_body_bytes;
    char errbuf[CURL_ERROR_SIZE] = {0};

    // curl_slist_append returns the new head, or null (leaving the list as it was) when out of memory.
    CurlSlist headers;
    auto add_header = [&headers](const std::string& line) {
        curl_slist* head = curl_slist_append(headers.get(), line.c_str());
        if (!head) throw NetworkError("cannot build the request", false);
        // The new head still owns the old nodes. Without the release, reset would free the list
        // that was just extended.
        headers.release();
        headers.reset(head);
    };
    for (const auto& [k, v] : request.headers) add_header(k + ": " + v);
    add_header("Expect:");  // no 100-continue round trip for large bodies

    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Any other scheme makes the transfer fail instead of, say, reading a local file.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for time-outs, which would be unsafe with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option counts in seconds while the connect time-out above is in milliseconds, hence the
    // different duration types in the limits.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall_time.count()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    std::string agent = "Kelvra/" + core::settings().version;
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // Setting the post fields already implies POST; other methods keep the same body handling
        // and only replace the verb.
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // The explicit size lets the body contain zero bytes. curl does not copy the data, so
        // `request.body` must stay unchanged until the transfer ends.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.with_credentials) {
        curl_easy_setopt(e, CURLOPT_SHARE, shared_->share.get());
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // the jar lives in memory only
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

    CURLM* multi = multi_handle.get();
    curl_multi_add_handle(multi, e);
    CURLcode result = CURLE_OK;
    std::string multi_error;
    {
        // Cancellation wakes the poll below, so the transfer stops at once.
        auto wake = cancel.on_cancel([multi] { curl_multi_wakeup(multi); });
        // Completion is tested before cancellation, and the poll sleeps at most a second. A
        // wake-up sent between the check and the poll is not lost: it makes the next poll return
        // at once.
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                multi_error = curl_multi_strerror(mc);
                break;
            }
            if (!running) {
                int left = 0;
                // `result` is set only by a finished transfer. After a cancellation or a multi
                // error it is still CURLE_OK, which is why both are tested separately below.
                while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
                break;
            }
            if (cancel.cancelled()) break;
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    entry.status = t.status();
    curl_off_t uploaded = 0;
    long request_size = 0, header_size = 0;
    curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &request_size);
    curl_easy_getinfo(e, CURLINFO_HEADER_SIZE, &header_size);
    entry.bytes_sent = static_cast<std::uint64_t>(uploaded) + static_cast<std::uint64_t>(request_size);
    // Includes a piece that on_write counted and then refused, but not one that arrived after
    // cancellation.
    entry.bytes_received = t.body_bytes + static_cast<std::uint64_t>(header_size);

    curl_multi_remove_handle(multi, e);

    // Cancellation wins over every other outcome, even if the transfer had just finished. It has
    // to, since on_write refuses data after cancelling and so causes a write error of its own.
    bool cancelled = cancel.cancelled();
    bool caller_stopped = result == CURLE_WRITE_ERROR && t.stopped_by_caller;
    // Only transport trouble counts as failure: a 404 or 500 is "ok" here, and the caller must
    // look at the response's status.
    bool failed = !cancelled && (!multi_error.empty() || (result != CURLE_OK && !caller_stopped));
    entry.outcome = cancelled ? "cancelled" : failed ? "failed" : "ok";
    entry.id = journal_.record(entry);
    if (request.on_journaled) request.on_journaled(entry);

    if (cancelled) throw core::Cancelled();
    if (failed) {
        // The size limit comes first because curl itself would report only a write error.
        std::string detail = t.too_large            ? "the response is larger than " + std::to_string(t.max_body_bytes) + " bytes"
                             : !multi_error.empty() ? multi_error
                             : errbuf[0]            ? std::string(errbuf)
                                                    : std::string(curl_easy_strerror(result));
        throw NetworkError(detail, entry.status > 0);
    }
    t.response.status = entry.status;
    // The explicit move is needed because a member of a local is not moved on return by itself.
    return std::move(t.response);
}

}  // namespace kelvra::ai
