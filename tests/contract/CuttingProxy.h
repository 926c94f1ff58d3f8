// A relay from a loopback TCP port to a server's Unix socket that cuts a connection at a chosen
// moment, as a failing network does: before a request reaches the server, or after the server
// has handled it and before its answer reaches the client.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tallowick::testing {

class CuttingProxy {
public:
    enum class Cut { None, Request, Answer };

    explicit CuttingProxy(std::string serverSocket);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    // A connection string through the relay.
    std::string Connection() const;
    // The next request or answer, whichever is asked for, ends its connection instead of passing.
    void Arm(Cut cut) { cut_ = cut; }
    bool Armed() const { return cut_ != Cut::None; }

private:
    void Serve();

    std::string serverSocket_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<Cut> cut_ = Cut::None;
    std::thread thread_;
};

} // namespace tallowick::testing
