// wsaccess.h: who may drive the web host's controls.
//
// The server listens on 127.0.0.1 only, but every local user and every
// site a local browser has open can reach that address. Two checks keep
// them out:
//   - The token: an unguessable text made at each start and given only in
//     the page URL the server prints; every page, drawing and socket asks
//     for it (compared in constant time, so that timing tells nothing of
//     it).
//   - The origin: a browser names the page that opens a socket; only
//     pages this server served (origin http://127.0.0.1:PORT or
//     http://localhost:PORT, the same as the Host the request went to)
//     may open one. The Host check also keeps out a site whose name was
//     pointed at 127.0.0.1 after its page loaded.
#pragma once

#include <string>
#include <string_view>

// 32 random bytes from the system's generator, as 64 hex digits. Empty
// when the generator failed (the server then does not start).
std::string WSA_NewToken();

// Whether `given` is the token (the same length and bytes).
bool WSA_TokenMatches(std::string_view token, std::string_view given);

// Whether a Host header names this server: 127.0.0.1 or localhost with
// the port.
bool WSA_IsOwnHost(std::string_view host, int port);

// Whether a socket request's Origin is a page of this server and the Host
// header is this server.
bool WSA_SameOrigin(std::string_view origin, std::string_view host, int port);

// The value of `name` in a query ("a=1&token=xyz"), percent-decoding
// none (the token is hex). Empty when absent.
std::string WSA_QueryValue(std::string_view query, std::string_view name);
