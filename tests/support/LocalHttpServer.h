// A real HTTP server for tests: nginx on 127.0.0.1 at a free port, with a
// configuration written into a temporary folder of its own (pid file, logs,
// temporary paths all inside it; the folder `www` is served with range
// requests), run in the foreground (daemon off, one process) as a child of
// the test, stopped and reaped by Stop or the destructor. Nothing listens
// beyond the loopback interface.
//
// Locations beside the files served:
//   /missing/...  answers 404;  /broken/...  answers 500;
//   /slow/...     the files of www, at 1 byte a second (a stall);
//   /cut/...      the files of www, the connection closed after 20 kB of
//                 each answer (a response cut short).
// Requests are logged one a line in access.log: "METHOD URI STATUS BYTES".
// With ServeTls, the same files are also served over HTTPS on a second
// port, under a self-signed certificate that no client trusts.
#pragma once

#include <sys/types.h>

#include <string>

namespace tests {

class TLocalHttpServer {
public:
    // Makes the folder; the server is not started yet.
    TLocalHttpServer();
    ~TLocalHttpServer();
    TLocalHttpServer(const TLocalHttpServer&) = delete;
    TLocalHttpServer& operator=(const TLocalHttpServer&) = delete;

    // The folder whose files are served.
    std::string Www() const { return folder_ + "/www"; }
    // Starts nginx (on the same port after a Stop) and waits until it
    // accepts connections; false (with Error() saying why) when it does not.
    bool Start();
    // Before Start: makes the self-signed certificate (with the openssl
    // tool) and a port for HTTPS; false (with Error()) when it cannot.
    bool ServeTls();
    // "https://127.0.0.1:TLSPORT" + path.
    std::string HttpsUrl(const std::string& path) const;
    // Ends nginx and waits for it.
    void Stop();
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    // The lines of the access log so far.
    std::string AccessLog() const;
    // Requests logged whose line contains `text`.
    int Requests(const std::string& text = "") const;
    // Bytes sent in answers logged so far.
    long long BytesSent() const;
    const std::string& Error() const { return error_; }

private:
    std::string folder_, error_;
    int port_ = 0, tlsPort_ = 0;
    pid_t pid_ = -1;
};

} // namespace tests
