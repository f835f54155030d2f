#pragma once
#include <libsoup/soup.h>

#include "core/gobject_ptr.h"

#include <cstddef>
#include <list>

namespace kelvra::server {

// The open server-sent event streams (GET /events). Lives on the server's loop: every call comes
// from that thread, so nothing here locks. A stream holds no thread: its frames are chunks of a
// paused chunked response that the loop writes as the socket takes them.
//
// Limits: at most `max_streams` streams (a further one closes the oldest, most likely a tab that
// is gone); at most `max_queued_bytes` waiting to be written to one stream (a client that stops
// reading is closed instead of holding every later event). A stream whose client hangs up is
// closed at once, not at the next write.
class EventStreams {
public:
    EventStreams(std::size_t max_streams, std::size_t max_queued_bytes);
    ~EventStreams();
    EventStreams(const EventStreams&) = delete;
    EventStreams& operator=(const EventStreams&) = delete;

    // Answers `msg` with a stream that stays open.
    void open(SoupServerMessage* msg);
    // Queues one complete frame on every stream.
    void publish(GBytes* frame);
    void close_all();

private:
    struct Stream {
        EventStreams* owner;
        core::GObjectPtr<SoupServerMessage> msg;
        core::GSourcePtr hangup;
        std::size_t queued = 0;  // appended, not yet written
    };

    void close(std::list<Stream>::iterator it);   // ends the connection
    void forget(std::list<Stream>::iterator it);  // the connection ended by itself
    std::list<Stream>::iterator find(const Stream* stream);
    static void on_written(SoupServerMessage*, guint size, gpointer stream);
    static void on_finished(SoupServerMessage*, gpointer stream);
    static gboolean on_hangup(GSocket*, GIOCondition, gpointer stream);

    std::size_t max_streams_;
    std::size_t max_queued_bytes_;
    std::list<Stream> streams_;  // oldest first
};

}  // namespace kelvra::server
