/*
 * Keeps a list of HTTP responses open and feeds every published frame to them as body chunks.
 * open() adds a Stream and ties two libsoup signals and, where there is a socket, a watch on it to
 * that entry; publish() appends a frame and wakes the response, and the written signal brings the
 * byte count down again. An entry leaves through forget(), either straight from the finished
 * signal or by way of close(), so its callbacks are unhooked before the Stream they point to is
 * erased.
 */
#include "server/event_streams.h"

#include <algorithm>
#include <iterator>

namespace kelvra::server {

EventStreams::EventStreams(std::size_t max_streams, std::size_t max_queued_bytes)
    : max_streams_(max_streams), max_queued_bytes_(max_queued_bytes) {}

EventStreams::~EventStreams() { close_all(); }

void EventStreams::open(SoupServerMessage* msg) {
    // New streams go to the back, so the front is the oldest: with a limit of 16, the 17th open()
    // closes the first.
    if (streams_.size() >= max_streams_) close(streams_.begin());

    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Content-Type", "text/event-stream");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    // Written chunks are dropped, not kept for a body nobody reads back.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);

    // A std::list never moves its elements, so &s stays valid as callback data until the entry is
    // erased. The added reference keeps the message alive for as long.
    Stream& s = streams_.emplace_back(Stream{this, core::GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(msg)))});
    g_signal_connect(msg, "wrote-body-data", G_CALLBACK(&EventStreams::on_written), &s);
    g_signal_connect(msg, "finished", G_CALLBACK(&EventStreams::on_finished), &s);
    // The client sends nothing after its request, so a readable socket means it hung up.
    if (GSocket* socket = soup_server_message_get_socket(msg)) {
        s.hangup.reset(g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr));
        g_source_set_callback(s.hangup.get(), G_SOURCE_FUNC(&EventStreams::on_hangup), &s, nullptr);
        g_source_attach(s.hangup.get(), g_main_context_get_thread_default());
    }
}

void EventStreams::publish(GBytes* frame) {
    const std::size_t size = g_bytes_get_size(frame);
    for (auto it = streams_.begin(); it != streams_.end();) {
        // Taken first because close() erases the entry and invalidates `it`.
        auto next = std::next(it);
        // The frame counts before it is appended: with a limit of 100 and 90 queued, 10 more bytes
        // fit and 11 close the stream.
        if (it->queued + size > max_queued_bytes_) {
            close(it);
        } else {
            it->queued += size;
            soup_message_body_append_bytes(soup_server_message_get_response_body(it->msg.get()), frame);
            soup_server_message_unpause(it->msg.get());
        }
        it = next;
    }
}

void EventStreams::close_all() {
    while (!streams_.empty()) close(streams_.begin());
}

// Ends the connection, whether or not the client still reads: shutting the socket down makes the
// pending (or the final) write fail, and the server then drops the connection and the message.
void EventStreams::close(std::list<Stream>::iterator it) {
    // forget() drops the entry's reference, so this one keeps the message usable for the rest of
    // the function.
    const core::GObjectPtr<SoupServerMessage> kept(SOUP_SERVER_MESSAGE(g_object_ref(it->msg.get())));
    SoupServerMessage* msg = kept.get();
    // Comes before the shutdown so that the finished signal it leads to no longer reaches
    // on_finished() with an erased Stream.
    forget(it);
    if (GSocket* socket = soup_server_message_get_socket(msg)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    soup_message_body_complete(soup_server_message_get_response_body(msg));
    soup_server_message_unpause(msg);
}

void EventStreams::forget(std::list<Stream>::iterator it) {
    // The main context holds its own reference to an attached source; only destroying it stops
    // on_hangup() from running with a dangling pointer.
    if (it->hangup) g_source_destroy(it->hangup.get());
    g_signal_handlers_disconnect_by_data(it->msg.get(), &*it);
    streams_.erase(it);  // drops the source and the message
}

std::list<EventStreams::Stream>::iterator EventStreams::find(const Stream* stream) {
    for (auto it = streams_.begin(); it != streams_.end(); ++it)
        if (&*it == stream) return it;
    return streams_.end();
}

void EventStreams::on_written(SoupServerMessage*, guint size, gpointer stream) {
    auto* s = static_cast<Stream*>(stream);
    // Clamped at zero, since an unsigned count would wrap to a huge value and get the stream
    // closed at the next frame.
    s->queued -= std::min<std::size_t>(s->queued, size);
}

void EventStreams::on_finished(SoupServerMessage*, gpointer stream) {
    auto* s = static_cast<Stream*>(stream);
    auto& owner = *s->owner;
    if (auto it = owner.find(s); it != owner.streams_.end()) owner.forget(it);
}

gboolean EventStreams::on_hangup(GSocket*, GIOCondition, gpointer stream) {
    auto* s = static_cast<Stream*>(stream);
    auto& owner = *s->owner;
    if (auto it = owner.find(s); it != owner.streams_.end()) owner.close(it);  // destroys this source
    return G_SOURCE_REMOVE;
}

}  // namespace kelvra::server
