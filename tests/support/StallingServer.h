// A server that stalls, for tests: it listens on 127.0.0.1 at a port the
// kernel picks, accepts every connection and then sends nothing, holding
// each connection open until it is destroyed (a server that hangs mid-
// request). Counts the connections accepted. Nothing listens beyond the
// loopback interface.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tests {

class TStallingServer {
public:
    TStallingServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 16) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TStallingServer()
    {
        stop_ = true;
        thread_.join();
        for (const int c : connections_)
            close(c);
        close(listener_);
    }
    TStallingServer(const TStallingServer&) = delete;
    TStallingServer& operator=(const TStallingServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int Accepted() const { return accepted_; }

private:
    // Accepts until stopped, polling so that the destructor is not kept
    // waiting; what clients send is left unread.
    void Serve()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                const int c = accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    connections_.push_back(c);
                    ++accepted_;
                }
            }
        }
    }

    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> connections_; // touched by the thread until it is joined
    std::thread thread_;
};

} // namespace tests
