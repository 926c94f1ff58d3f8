// A relay on the loopback between libpq clients and a PostgreSQL server's Unix socket, for the
// store's tests and the server benchmarks: it counts round trips, it can hold every packet a
// fixed time, as a network between a workstation and its server does, and it can cut a
// connection at a chosen moment, as a failing network does.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tallowick::testing {

class PacketRelay {
public:
    // Where an armed cut ends its connection: before a request reaches the server, or after
    // the server has handled it and before its answer reaches the client.
    enum class Cut { None, Request, Answer };

    // Relays every connection made to port() to the server whose libpq connection string names
    // its socket folder as host=; each chunk read from either side is passed on `hold` after it
    // arrived. The relay stops by itself, closing every connection, after `lifetime`, so that a
    // test waiting on it fails instead of hanging; its destructor stops it at once.
    explicit PacketRelay(const std::string& serverConnection, std::chrono::microseconds hold = {},
                         std::chrono::seconds lifetime = std::chrono::seconds(60));
    ~PacketRelay();
    PacketRelay(const PacketRelay&) = delete;
    PacketRelay& operator=(const PacketRelay&) = delete;

    // False when the relay could not listen (or the connection string names no socket folder).
    bool ok() const { return listener_ >= 0; }
    // A connection string of that server made to go through this relay (libpq takes the
    // last of repeated keywords), without TLS.
    std::string Through(const std::string& connection) const;

    // Requests that waited for an answer, over every connection: a client's bytes count as a
    // new round trip when the server has answered since the client last sent.
    long RoundTrips() const { return roundTrips_.load(); }
    void ResetRoundTrips() { roundTrips_ = 0; }

    // The next request or answer on any connection, whichever is asked for, ends that
    // connection instead of passing; the relay disarms itself as it cuts.
    void Arm(Cut cut) { cut_ = cut; }
    bool Armed() const { return cut_.load() != Cut::None; }

private:
    void Run(std::chrono::steady_clock::time_point deadline);
    // True when an armed cut of this kind is due, disarming it.
    bool CutNow(Cut cut);

    std::string socketPath_;
    std::chrono::microseconds hold_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<long> roundTrips_{0};
    std::atomic<Cut> cut_{Cut::None};
    std::thread thread_;
};

} // namespace tallowick::testing
