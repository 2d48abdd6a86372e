/*
 * Judges a tunnel by speaking SOCKS5 to its loopback ports. The HTTP check offers no
 * authentication, asks for the check host by name and looks for 204 in the status line; the
 * Telegram check walks the configured addresses and is content with one accepted CONNECT. Each
 * attempt opens its own connection and closes it afterwards, and a standard exception from the
 * network turns into a failed attempt. A port that cannot be opened counts as passed for the
 * running tunnel but as failed for an alternative, which has to pass both checks.
 */
#include "app/core/routing/tunnel_probes.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <string_view>

#include "app/core/routing/socks5_reply.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"

namespace app {

namespace {

using platform::net::Bytes;
using platform::net::TcpConnection;
using namespace std::chrono_literals;

constexpr std::string_view kLocalHost = "127.0.0.1";
constexpr auto kLocalConnectLimit = 2s;
constexpr auto kMethodReplyLimit = 3s;
constexpr auto kConnectReplyLimit = 6s;
constexpr auto kStatusLineLimit = 6s;
constexpr auto kDataCentreLimit = 4s;
constexpr std::string_view kProbeUser = "skelvan";
constexpr std::string_view kProbePassword = "vemok";

void append(Bytes& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// High byte first, as SOCKS5 wants it: 443 becomes 1, 187.
void appendPort(Bytes& bytes, std::uint16_t port) {
  bytes.push_back(static_cast<std::uint8_t>(port >> 8));
  bytes.push_back(static_cast<std::uint8_t>(port & 0xff));
}

// Four numbers from 0 to 255, or nothing.
std::optional<Bytes> ipv4Bytes(std::string_view address) {
  Bytes bytes;
  while (true) {
    auto dot = address.find('.');
    std::string_view part = address.substr(0, dot);
    int value = -1;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The number must fill its whole part, so an empty part and one like 1x are refused, and the
    // range is checked before the value is narrowed to a byte.
    if (error != std::errc() || end != part.data() + part.size() || value < 0 || value > 255)
      return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  // The loop accepts any count of parts; 1.2.3 and 1.2.3.4.5 are turned down here.
  if (bytes.size() != 4) return std::nullopt;
  return bytes;
}

}  // namespace

// A failed connect becomes null, which lets callers tell a closed port from a failed exchange.
// Ownership is shared because an exchange under a time limit keeps its own hold on the connection
// while the caller closes it.
ui::Task<std::shared_ptr<TcpConnection>> TunnelProbes::openLocal(std::uint16_t port) {
  try {
    std::unique_ptr<TcpConnection> connection =
        co_await network_.connect(std::string(kLocalHost), port, kLocalConnectLimit);
    co_return std::shared_ptr<TcpConnection>(std::move(connection));
  } catch (const std::exception&) {
    co_return nullptr;
  }
}

ui::Task<bool> TunnelProbes::probe204ThroughSocks(std::uint16_t port, bool whenUnreachable) {
  std::shared_ptr<TcpConnection> connection = co_await openLocal(port);
  if (!connection) co_return whenUnreachable;
  bool passed = false;
  try {
    passed = co_await exchange204(*connection);
  } catch (const std::exception&) {
    passed = false;
  }
  // Success, refusal and exception all arrive here, so the connection is closed on each of these
  // paths.
  connection->close();
  co_return passed;
}

ui::Task<bool> TunnelProbes::exchange204(TcpConnection& connection) {
  // Version 5 with one method on offer, 0 for no authentication.
  Bytes offer{5, 1, 0};
  co_await connection.write(std::move(offer));
  Bytes method = co_await connection.read(2, kMethodReplyLimit);
  if (method[0] != 5 || method[1] != 0) co_return false;

  const std::string& host = targets_.checkHost;
  // The length travels in one byte; a longer name would be announced with a wrong length.
  if (host.size() > 255) co_return false;
  // Command 1 is CONNECT and address type 3 a name, so the SOCKS server gets the host unresolved.
  Bytes request{5, 1, 0, 3, static_cast<std::uint8_t>(host.size())};
  append(request, host);
  appendPort(request, targets_.checkPort);
  co_await connection.write(std::move(request));

  Bytes reply = co_await connection.read(4, kConnectReplyLimit);
  if (reply[1] != 0) co_return false;
  // Left unread, these bytes would be taken for the start of the status line.
  co_await skipSocks5BoundAddress(connection, reply[3]);

  Bytes http;
  append(http, "GET /generate_204 HTTP/1.1\r\nHost: " + host +
                   "\r\nConnection: close\r\nUser-Agent: skelvan-probe\r\n\r\n");
  co_await connection.write(std::move(http));
  // Twelve bytes reach just to the end of the code: 8 for HTTP/1.1, a space and 3 digits.
  Bytes status = co_await connection.read(12, kStatusLineLimit);
  co_return std::string_view(reinterpret_cast<const char*>(status.data()), status.size())
          .find("204") != std::string_view::npos;
}

// The reads here pass no limits of their own; the caller puts one limit on the whole exchange.
ui::Task<bool> TunnelProbes::socks5Connect(std::shared_ptr<TcpConnection> connection,
                                           std::string ipv4) {
  try {
    // Two methods are offered, 0 for none and 2 for user name and password, and the server's
    // choice decides whether a login follows.
    Bytes offer{5, 2, 0, 2};
    co_await connection->write(std::move(offer));
    Bytes method = co_await connection->read(2);
    if (method[0] != 5) co_return false;
    if (method[1] == 2) {
      // The login has a version of its own, 1, and each string is led by its length.
      Bytes login{1, static_cast<std::uint8_t>(kProbeUser.size())};
      append(login, kProbeUser);
      login.push_back(static_cast<std::uint8_t>(kProbePassword.size()));
      append(login, kProbePassword);
      co_await connection->write(std::move(login));
      Bytes answer = co_await connection->read(2);
      if (answer[1] != 0) co_return false;
    } else if (method[1] != 0) {
      co_return false;
    }

    std::optional<Bytes> address = ipv4Bytes(ipv4);
    if (!address) co_return false;
    Bytes request{5, 1, 0, 1};
    request.insert(request.end(), address->begin(), address->end());
    appendPort(request, targets_.telegramPort);
    co_await connection->write(std::move(request));

    Bytes reply = co_await connection->read(4);
    if (reply[1] != 0) co_return false;
    co_await skipSocks5BoundAddress(*connection, reply[3]);
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

ui::Task<bool> TunnelProbes::probeTelegramViaTunnel() {
  co_return co_await probeTelegramViaTunnel(targets_.probePort);
}

ui::Task<bool> TunnelProbes::probeTelegramViaTunnel(std::uint16_t port) {
  bool openedAny = false;
  for (const std::string& address : targets_.telegramAddresses) {
    std::shared_ptr<TcpConnection> connection = co_await openLocal(port);
    if (!connection) continue;
    openedAny = true;
    bool reached = false;
    try {
      // Login and CONNECT share the four seconds, after which the next address gets its turn.
      reached =
          co_await ui::timeout(ui::start(socks5Connect(connection, address)), kDataCentreLimit);
    } catch (const std::exception&) {
      reached = false;
    }
    // Closing also ends an exchange that ran out of time.
    connection->close();
    if (reached) co_return true;
  }
  // With at least one connection opened, every attempt has failed by now. With none opened there
  // was no engine to judge, and the answer is true, as it also is for an empty address list.
  co_return !openedAny;
}

ui::Task<bool> TunnelProbes::probeTunnelAlive() {
  co_return co_await probe204ThroughSocks(targets_.probePort, true);
}

ui::Task<bool> TunnelProbes::probeAltCandidateWorks(int index) {
  const auto port = static_cast<std::uint16_t>(targets_.firstAltPort + index);
  // The second try runs only after the first has failed. A port without a listener ends here,
  // before the Telegram check, which would count it as passed.
  if (!co_await probe204ThroughSocks(port, false) && !co_await probe204ThroughSocks(port, false))
    co_return false;
  if (co_await probeTelegramViaTunnel(port)) co_return true;
  co_return co_await probeTelegramViaTunnel(port);
}

}  // namespace app
