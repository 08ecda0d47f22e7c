// Remote names, their redaction for messages, and GDAL's network settings.
#include "heightdata/RemotePath.h"

#include "heightdata/GdalErrors.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include <cpl_conv.h>
#include <cpl_http.h>

namespace heightdata {

namespace {

std::atomic<bool> remoteEnabled{false};

bool StartsWith(const std::string& text, const char* prefix)
{
    const std::string p = prefix;
    if (text.size() < p.size())
        return false;
    return std::equal(p.begin(), p.end(), text.begin(),
                      [](char p, char t) { return std::tolower(static_cast<unsigned char>(t)) == p; });
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether a query parameter's value is a secret, by its name.
bool SecretParameter(const std::string& name)
{
    const std::string n = Lower(name);
    if (n.rfind("x-amz-", 0) == 0 || n.rfind("x-goog-", 0) == 0)
        return n != "x-amz-date" && n != "x-goog-date" && n != "x-amz-expires" && n != "x-goog-expires";
    for (const char* secret : {"sig", "signature", "token", "key", "apikey", "api_key", "access_token", "credential",
                               "password", "secret", "se", "sp", "sv", "sr", "skoid", "sktid", "ske", "sks", "skv"})
        if (n == secret)
            return true;
    return n.find("signature") != std::string::npos || n.find("token") != std::string::npos ||
           n.find("secret") != std::string::npos;
}

// Where a URL's text ends in a message: at white space or a quote.
bool EndsUrl(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>';
}

} // namespace

bool IsRemoteName(const std::string& name)
{
    for (const char* prefix : {"http://", "https://", "/vsicurl/", "/vsis3/", "/vsigs/", "/vsiaz/",
                               "/vsicurl_streaming/", "/vsis3_streaming/", "/vsigs_streaming/", "/vsiaz_streaming/"})
        if (StartsWith(name, prefix))
            return true;
    return false;
}

std::string GdalNameFor(const std::string& name)
{
    if (StartsWith(name, "http://") || StartsWith(name, "https://"))
        return "/vsicurl/" + name;
    return name;
}

std::string RedactedName(const std::string& input)
{
    // The disk cache's prefix (DiskCache.h) is no part of the name the user gave.
    std::string text = input;
    for (std::size_t at; (at = text.find("/vsitfcache/")) != std::string::npos;)
        text.erase(at, 12);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = text.find("://", i);
        if (at == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        std::size_t end = at + 3;
        while (end < text.size() && !EndsUrl(text[end]))
            ++end;
        out.append(text, i, at + 3 - i);
        // The URL's rest: authority, path, query.
        const std::string rest = text.substr(at + 3, end - at - 3);
        const std::size_t pathStart = std::min(rest.find_first_of("/?#"), rest.size());
        std::string authority = rest.substr(0, pathStart);
        if (const std::size_t userEnd = authority.rfind('@'); userEnd != std::string::npos)
            authority = "***@" + authority.substr(userEnd + 1);
        out += authority;
        const std::string tail = rest.substr(pathStart);
        const std::size_t query = tail.find('?');
        out.append(tail, 0, query);
        if (query != std::string::npos) {
            std::size_t p = query;
            while (p < tail.size()) {
                out += tail[p]; // '?' or '&'
                const std::size_t next = std::min(tail.find('&', p + 1), tail.size());
                const std::string pair = tail.substr(p + 1, next - p - 1);
                const std::size_t eq = pair.find('=');
                if (eq != std::string::npos && SecretParameter(pair.substr(0, eq)))
                    out += pair.substr(0, eq + 1) + "***";
                else
                    out += pair;
                p = next;
            }
        }
        i = end;
    }
    return out;
}

std::string ServerProblem(const std::string& gdalName)
{
    const std::string prefix = "/vsicurl/";
    if (!StartsWith(gdalName, prefix.c_str()))
        return "";
    const std::string url = gdalName.substr(prefix.size());
    if (!StartsWith(Lower(url.substr(0, 8)), "http://") && !StartsWith(Lower(url.substr(0, 8)), "https://"))
        return "";
    const char* options[] = {"NO_BODY=YES", "MAX_RETRY=0", nullptr};
    // Quiet: what the fetch says is put in our own words below.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLHTTPResult* result = CPLHTTPFetch(url.c_str(), const_cast<char**>(options));
    CPLPopErrorHandler();
    std::string problem;
    // GDAL puts an HTTP failure as "HTTP error code : N" where curl's own
    // message would stand.
    const std::string said = result && result->pszErrBuf ? GdalOneLine(result->pszErrBuf) : "";
    const std::string status = "http error code : "; // (StartsWith ignores case)
    if (!result)
        problem = "cannot be reached";
    else if (StartsWith(said, status.c_str()))
        problem = "the server answered HTTP " + said.substr(status.size());
    else if (!said.empty())
        problem = "cannot be reached: " + said;
    CPLHTTPDestroyResult(result);
    return RedactedName(problem);
}

void EnableRemoteReading()
{
    if (remoteEnabled.exchange(true))
        return;
    // Only the file named is read: no listing of its folder for side files
    // (a request per folder), no .aux.xml or .ovr looked for beside it.
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    // Any name (a COG may be served without an extension), unless the
    // user's configuration says otherwise.
    if (!std::getenv("CPL_VSIL_CURL_ALLOWED_EXTENSIONS"))
        CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", nullptr);
    // A request gives up after a few seconds of nothing (a stalled server),
    // connecting after 2; GDAL retries a failed request (429, 5xx, a reset
    // connection) twice, waiting half a second and then longer between.
    // Reads happen on a worker of their own: nothing the frame does waits
    // for them, and the program's quitting does not either.
    const auto setDefault = [](const char* key, const char* value) {
        if (!std::getenv(key))
            CPLSetConfigOption(key, value);
    };
    setDefault("GDAL_HTTP_TIMEOUT", "10");
    setDefault("GDAL_HTTP_CONNECTTIMEOUT", "2");
    setDefault("GDAL_HTTP_LOW_SPEED_TIME", "3");
    setDefault("GDAL_HTTP_LOW_SPEED_LIMIT", "1");
    setDefault("GDAL_HTTP_MAX_RETRY", "2");
    setDefault("GDAL_HTTP_RETRY_DELAY", "0.5");
    // Fetched ranges kept in memory for the flight (GDAL's own cache).
    setDefault("CPL_VSIL_CURL_CACHE_SIZE", "67108864");
    // Certificates are checked: GDAL_HTTP_UNSAFESSL is never set here, and a
    // failed check is a failed request (ServerProblem tells it).
}

bool RemoteReadingEnabled()
{
    return remoteEnabled.load();
}

} // namespace heightdata
