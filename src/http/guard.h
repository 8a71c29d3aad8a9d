#pragma once
// Who may talk to the local API: the page of this program's window, and nothing else.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"

namespace http {

inline constexpr std::string_view sessionCookie = "pralunepages_session";

class Guard {
  public:
    Guard(int port, std::string token);
    // The refusal or the token hand-over to answer with; nullopt when the request may go on to the
    // routes.
    std::optional<Response> check(const Request& request) const;
    // The session cookie's name holds the port: cookies do not tell ports apart, and another
    // program on 127.0.0.1 could otherwise set one of the same name.
    const std::string& cookieName() const { return cookie_; }

  private:
    bool allowedHost(std::string_view host) const;
    bool hasSession(const Request& request) const;

    std::string host127_, hostLocal_, token_, cookie_;
};

}  // namespace http
