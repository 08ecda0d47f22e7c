// Rasters on a server: which names the user gives are remote, the name GDAL
// reads them by, the same name with its secrets taken out for messages, and
// GDAL's network layer set up for them.
//
// Remote names: http:// and https:// URLs (read through GDAL's /vsicurl/),
// and GDAL's network paths /vsicurl/, /vsis3/, /vsigs/, /vsiaz/ (object
// storage; credentials only from the environment or the user's GDAL
// configuration, as GDAL looks for them). Nothing remote is reached unless
// such a name is given: until then GDAL's network layer refuses every name
// (a local VRT naming a URL among its sources included).
//
// Secrets: a URL's user:password@ and the values of query parameters that
// look like signatures or keys (signature, sig, token, key, credential,
// X-Amz-*, ...) never appear in a message; RedactedName replaces them with
// "***" wherever a URL stands in a text.
#pragma once

#include <string>

namespace heightdata {

// Whether `name` is one of the remote names above.
bool IsRemoteName(const std::string& name);
// The name GDAL opens: an http(s) URL behind /vsicurl/, anything else as it is.
std::string GdalNameFor(const std::string& name);
// `text` with every URL's user information and signature-like query values
// replaced by "***".
std::string RedactedName(const std::string& text);

// What is wrong with the server of `gdalName` (a /vsicurl/ http(s) name
// that GDAL's network layer could not open, which it reports only as a file
// that does not exist), asked once more with a request without body and
// without retries: curl's own words for a connection or certificate that
// failed ("cannot be reached: SSL certificate problem: ..."), or the HTTP
// status the server answered ("the server answered HTTP 404"). Empty for
// other names, and when the server answers well now.
std::string ServerProblem(const std::string& gdalName);

// GDAL's network layer opened for remote rasters (once; later calls do
// nothing): no listing of the folder beside a file (side-car probing), any
// extension, time-outs of seconds, GDAL's retries with their back-off, and
// certificates always checked (a certificate that fails is a failed
// request, told by ServerProblem).
void EnableRemoteReading();
// Whether EnableRemoteReading has been called.
bool RemoteReadingEnabled();

} // namespace heightdata
