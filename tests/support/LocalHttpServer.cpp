// nginx on the loopback interface for tests.
#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tests {

namespace {

double Now()
{
    timespec t{};
    // The monotonic clock keeps the deadlines below right when the wall clock is changed.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A port nothing listens on now (the kernel's choice).
int FreePort()
{
    // The address keeps port 0, which makes bind choose a free port; getsockname then tells which.
    // The socket is closed again so that nginx can bind the port. The result is 0 when bind or
    // getsockname fails.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Connects and closes without sending a request, so probing adds no line to the access log that
// the counts are taken from.
bool Accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

} // namespace

TLocalHttpServer::TLocalHttpServer()
{
    char pattern[] = "/tmp/tf-http-XXXXXX";
    if (const char* made = mkdtemp(pattern))
        folder_ = made;
    std::filesystem::create_directories(folder_ + "/www");
    std::filesystem::create_directories(folder_ + "/temp");
    port_ = FreePort();
}

TLocalHttpServer::~TLocalHttpServer()
{
    // nginx has to be gone before its folder is removed, as its logs and temporary files live
    // there. The error_code overload keeps a failed removal from throwing out of the destructor.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TLocalHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TLocalHttpServer::HttpsUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
}

bool TLocalHttpServer::ServeTls()
{
    const std::string key = folder_ + "/key.pem", cert = folder_ + "/cert.pem";
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("openssl", "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", key.c_str(), "-out", cert.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when exec fails. The nonzero status makes the parent report the failure,
        // and _exit skips the exit handlers copied from the parent.
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ = "openssl could not make a certificate";
        return false;
    }
    tlsPort_ = FreePort();
    return true;
}

bool TLocalHttpServer::Start()
{
    // A running server keeps the configuration it was started with; a TLS port set since then
    // takes effect only after Stop and another Start.
    if (pid_ > 0)
        return true;
    const std::string f = folder_;
    std::ofstream conf(f + "/nginx.conf");
    // Without daemon and master process, the forked child itself is the server, so pid_ is the
    // process to signal and to wait for.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << f << "/nginx.pid;\nerror_log " << f << "/error.log warn;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format plain '$request_method $request_uri $status $bytes_sent';\n"
         << "  access_log " << f << "/access.log plain;\n"
         << "  client_body_temp_path " << f << "/temp/body;\n  proxy_temp_path " << f << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << f << "/temp/fastcgi;\n  uwsgi_temp_path " << f << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << f << "/temp/scgi;\n"
         << "  types { image/tiff tif; image/png png; text/xml vrt; }\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << f << "/www;\n"
         << "    location /missing/ { return 404; }\n"
         << "    location /broken/ { return 500; }\n"
         << "    location /slow/ { alias " << f << "/www/; limit_rate 1; }\n"
         << "    location /cut/ { alias " << f << "/www/; limit_rate_after 20k; limit_rate 1; send_timeout 1s; }\n"
         << "  }\n";
    if (tlsPort_ > 0)
        conf << "  server {\n    listen 127.0.0.1:" << tlsPort_ << " ssl;\n    root " << f << "/www;\n"
             << "    ssl_certificate " << f << "/cert.pem;\n    ssl_certificate_key " << f << "/key.pem;\n  }\n";
    conf << "}\n";
    // Flushes the configuration to disk before the child reads it.
    conf.close();
    const std::string confPath = f + "/nginx.conf", errorPath = f + "/error.log";
    pid_ = fork();
    if (pid_ == 0) {
        // Survives the exec, so nginx is killed even if the test dies without running the
        // destructor.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/sbin/nginx", "nginx", "-p", f.c_str(), "-c", confPath.c_str(), "-e", errorPath.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const double deadline = Now() + 20;
    while (Now() < deadline) {
        if (Accepts(port_) && (tlsPort_ == 0 || Accepts(tlsPort_)))
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has already reaped the child, so its id must not be signalled or waited for
            // again.
            pid_ = -1;
            std::ifstream log(errorPath);
            std::stringstream text;
            text << log.rdbuf();
            error_ = "nginx ended at start: " + text.str();
            return false;
        }
        usleep(10000);
    }
    error_ = "nginx did not accept connections";
    Stop();
    return false;
}

void TLocalHttpServer::Stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    const double deadline = Now() + 5;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Now() > deadline) {
            // After five seconds of ignoring SIGTERM the child is killed; the blocking waitpid
            // then reaps it.
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        usleep(5000);
    }
    pid_ = -1;
}

std::string TLocalHttpServer::AccessLog() const
{
    std::ifstream log(folder_ + "/access.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

// Counts log lines containing the text anywhere in method, URI, status or size: "/a.tif" also
// matches "/a.tiff". nginx logs a request when it finishes, so one still being answered is not
// counted.
int TLocalHttpServer::Requests(const std::string& text) const
{
    std::istringstream log(AccessLog());
    int n = 0;
    for (std::string line; std::getline(log, line);)
        if (!line.empty() && line.find(text) != std::string::npos)
            ++n;
    return n;
}

long long TLocalHttpServer::BytesSent() const
{
    std::istringstream log(AccessLog());
    long long bytes = 0;
    for (std::string line; std::getline(log, line);) {
        // The size is the last field of the log format: "GET /a.tif 200 1234" adds 1234. It
        // includes the response headers.
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos)
            bytes += std::atoll(line.c_str() + space + 1);
    }
    return bytes;
}

} // namespace tests
