// wsaccess.cpp: the web host's token and origin checks (wsaccess.h).
#include "host/web/wsaccess.h"

#include <sys/random.h>

#include <cstdint>

// The loop is needed because getrandom may hand back fewer bytes than asked. An error gives the
// empty text, which WSA_TokenMatches matches to nothing. Each byte becomes two digits, high half
// first: 0xA7 gives "a7".
std::string WSA_NewToken() {
  uint8_t bytes[32];
  size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n <= 0) return "";
    have += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (uint8_t b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// An empty token refuses everything, even an empty `given`. Differences are gathered with OR and
// no early exit, so the time taken does not show where the first wrong byte stands.
bool WSA_TokenMatches(std::string_view token, std::string_view given) {
  if (token.empty() || given.size() != token.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(token[i]) ^ static_cast<unsigned char>(given[i]);
  return diff == 0;
}

bool WSA_IsOwnHost(std::string_view host, int port) {
  const std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool WSA_SameOrigin(std::string_view origin, std::string_view host, int port) {
  if (!WSA_IsOwnHost(host, port)) return false;
  return origin == "http://" + std::string(host);
}

// The first match wins, and the '=' right after the name keeps "tokens=1" from answering for
// "token". "token=" gives the same empty text as an absent name.
std::string WSA_QueryValue(std::string_view query, std::string_view name) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    start = end + 1;
  }
  return "";
}
