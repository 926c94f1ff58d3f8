// The loopback relay: one thread, ppoll over every connection with a bounded wait, a queue of
// held chunks each way, and every socket non-blocking so that no call can stall the loop.
#include "support/PacketRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <sstream>
#include <vector>

namespace tallowick::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

// Bytes on their way from one socket to the other.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    // The sending side closed its end (or failed); what is held still goes on.
    bool ended = false;
    bool DueNow(Clock::time_point now) const { return !held.empty() && held.front().due <= now; }
};

struct Link {
    Direction up;   // client to server
    Direction down; // server to client
    bool answered = true;
    // One side has ended and all it sent has been passed on: nothing more can cross.
    bool Over() const { return (up.ended && up.held.empty()) || (down.ended && down.held.empty()); }
};

std::string SocketFolder(const std::string& connection) {
    std::istringstream words(connection);
    std::string folder;
    for (std::string word; words >> word;) {
        if (word.rfind("host=", 0) == 0) {
            folder = word.substr(5);
        }
    }
    return folder.empty() || folder[0] != '/' ? std::string() : folder;
}

// Non-blocking: a Unix socket connects at once or not at all (EAGAIN when the server's backlog
// is full), so a stopped server cannot stall the relay.
int ConnectToServer(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes what is due; false when the socket is gone.
bool Flush(Direction& direction, Clock::time_point now) {
    while (direction.DueNow(now)) {
        Chunk& chunk = direction.held.front();
        const ssize_t written =
            send(direction.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (written < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        chunk.sent += static_cast<size_t>(written);
        if (chunk.sent < chunk.bytes.size()) {
            return true;
        }
        direction.held.pop_front();
    }
    return true;
}

// Reads what has arrived into the queue; true when bytes came. The end of the stream or an
// error ends the direction.
bool Take(Direction& direction, Clock::time_point now, std::chrono::microseconds hold) {
    if (direction.ended) {
        return false;
    }
    char buffer[65536];
    const ssize_t got = recv(direction.from, buffer, sizeof(buffer), 0);
    if (got <= 0) {
        direction.ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        return false;
    }
    direction.held.push_back(Chunk{now + hold, std::string(buffer, static_cast<size_t>(got))});
    return true;
}

// What to wait for on a socket: reading while its side sends, writing while a chunk for it
// is due; a socket with neither is left out of the wait (a negative descriptor).
pollfd Watch(int fd, const Direction& reading, const Direction& writing, Clock::time_point now) {
    const short events = static_cast<short>((reading.ended ? 0 : POLLIN) | (writing.DueNow(now) ? POLLOUT : 0));
    return {events != 0 ? fd : -1, events, 0};
}

} // namespace

PacketRelay::PacketRelay(const std::string& serverConnection, std::chrono::microseconds hold,
                         std::chrono::seconds lifetime)
    : hold_(hold) {
    const std::string folder = SocketFolder(serverConnection);
    if (folder.empty() || pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    socketPath_ = folder + "/.s.PGSQL.5432";
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    listener_ = fd;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, deadline = Clock::now() + lifetime] { Run(deadline); });
}

PacketRelay::~PacketRelay() {
    if (thread_.joinable()) {
        (void)!write(wake_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::string PacketRelay::Through(const std::string& connection) const {
    // The server behind the relay listens on a socket only and has no certificate; the relay
    // stands for the network, not for TLS.
    return connection + " host=127.0.0.1 port=" + std::to_string(port_) + " sslmode=disable";
}

bool PacketRelay::CutNow(Cut cut) {
    return cut_.compare_exchange_strong(cut, Cut::None);
}

void PacketRelay::Run(Clock::time_point deadline) {
    std::list<Link> links;
    const auto closeLink = [](Link& link) {
        close(link.up.from);
        close(link.up.to);
    };
    while (true) {
        const auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        // Sleep until a held chunk falls due, a socket can take a due one or has something, or
        // the deadline.
        auto wake = deadline;
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (const Link& link : links) {
            for (const Direction* direction : {&link.up, &link.down}) {
                if (!direction->held.empty() && !direction->DueNow(now)) {
                    wake = std::min(wake, direction->held.front().due);
                }
            }
            fds.push_back(Watch(link.up.from, link.up, link.down, now));
            fds.push_back(Watch(link.up.to, link.down, link.up, now));
        }
        const auto wait =
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now).count());
        const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        const auto arrived = Clock::now();
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            const int server = client >= 0 ? ConnectToServer(socketPath_) : -1;
            if (server >= 0) {
                const int on = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                Link& link = links.emplace_back();
                link.up.from = link.down.to = client;
                link.up.to = link.down.from = server;
            } else if (client >= 0) {
                close(client);
            }
        }
        // The links accepted just now were not in the wait; they have no events yet.
        size_t index = 2;
        for (auto link = links.begin(); link != links.end(); index += 2) {
            const short clientEvents = index < fds.size() ? fds[index].revents : 0;
            const short serverEvents = index + 1 < fds.size() ? fds[index + 1].revents : 0;
            bool alive = true;
            if (clientEvents != 0 && Take(link->up, arrived, hold_)) {
                if (CutNow(Cut::Request)) {
                    alive = false;
                } else if (link->answered) {
                    ++roundTrips_;
                    link->answered = false;
                }
            }
            if (alive && serverEvents != 0 && Take(link->down, arrived, hold_)) {
                if (CutNow(Cut::Answer)) {
                    alive = false;
                } else {
                    link->answered = true;
                }
            }
            alive = alive && Flush(link->up, Clock::now()) && Flush(link->down, Clock::now()) && !link->Over();
            if (alive) {
                ++link;
            } else {
                closeLink(*link);
                link = links.erase(link);
            }
        }
    }
    for (Link& link : links) {
        closeLink(link);
    }
}

} // namespace tallowick::testing
