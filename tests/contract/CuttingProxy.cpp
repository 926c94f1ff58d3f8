// The cutting relay: one thread polls the listening socket and every relayed pair.
#include "CuttingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace tallowick::testing {
namespace {

// Relays bytes between TCP clients on a loopback port and a server's Unix socket, and on demand
// drops a chunk and closes the pair it belonged to. The constructor opens the listener and the
// wake pipe, then starts one thread in Serve, which accepts, forwards and closes the relayed
// sockets. The test's thread shares the atomic cut with it: Arm sets it, and Serve resets it when
// the cut happens.
bool SendAll(int socket, const char* data, ssize_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t sent = send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

int ConnectUnix(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

} // namespace

CuttingProxy::CuttingProxy(std::string serverSocket) : serverSocket_(std::move(serverSocket)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero, so the kernel picks a free one, which getsockname reads back for
    // Connection.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (pipe(wake_) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    // Started last, because Serve reads the listener, the pipe and the server's path at once.
    thread_ = std::thread([this] { Serve(); });
}

CuttingProxy::~CuttingProxy() {
    (void)!write(wake_[1], "x", 1);
    // The thread still polls these descriptors, so they may be closed only after it has ended.
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string CuttingProxy::Connection() const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=tallowick dbname=postgres";
}

void CuttingProxy::Serve() {
    struct Pair {
        int client;
        int server;
    };
    std::vector<Pair> pairs;
    // The -1 marks the pair as ended, which keeps the second direction of the same round off the
    // closed sockets.
    const auto end = [](Pair& pair) {
        close(pair.client);
        close(pair.server);
        pair.client = pair.server = -1;
    };
    for (;;) {
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.server, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (watched[1].revents != 0) {
            const int client = accept(listener_, nullptr, nullptr);
            const int server = ConnectUnix(serverSocket_);
            if (client >= 0 && server >= 0) {
                pairs.push_back({client, server});
            } else {
                close(client);
                close(server);
            }
        }
        // With two pairs, watched has six entries: n = 0 and 2 give pairs 0 and 1, at entries 2-3
        // and 4-5. A pair accepted in this round has no entry yet and waits for the next poll.
        for (size_t n = 0; n + 2 < watched.size(); n += 2) {
            Pair& pair = pairs[n / 2];
            for (const bool fromClient : {true, false}) {
                if (pair.client < 0 || watched[n + (fromClient ? 2 : 3)].revents == 0) {
                    continue;
                }
                char buffer[65536];
                const int from = fromClient ? pair.client : pair.server;
                const int to = fromClient ? pair.server : pair.client;
                const ssize_t got = recv(from, buffer, sizeof buffer, 0);
                Cut expected = fromClient ? Cut::Request : Cut::Answer;
                // The exchange succeeds only when the armed cut matches this direction, and clears
                // it, so one arming drops one chunk. End of stream is tested first and leaves the
                // cut armed.
                if (got <= 0 || cut_.compare_exchange_strong(expected, Cut::None) || !SendAll(to, buffer, got)) {
                    end(pair);
                }
            }
        }
        // Erasing inside the loop above would shift the pairs against their watched entries.
        std::erase_if(pairs, [](const Pair& pair) { return pair.client < 0; });
    }
    for (Pair& pair : pairs) {
        end(pair);
    }
}

} // namespace tallowick::testing
