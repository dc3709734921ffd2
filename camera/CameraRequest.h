#pragma once
// The text of the one request the camera client sends: the request line, a User-Agent
// line with an empty value, an Authorization line that names the Basic scheme and
// carries no credentials, and the empty line. The client sends it at the start of a
// block of CameraClient::RequestBytes, the rest zero; the tests' cameras expect it.

inline constexpr char CameraRequestText[] = "GET /VIDEO.CGI HTTP/1.0\r\nUser-Agent: \r\nAuthorization: Basic \r\n\r\n";
static_assert(sizeof CameraRequestText == 65, "64 bytes of text and the terminator");
