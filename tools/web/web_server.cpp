/*
 * Serves the status site over HTTP until a stop signal arrives. A request first meets the access
 * check, then a route that passes its parameters to the StatusSite and copies the reply, and last
 * a handler that adds the common headers. The handlers hold references to the site and to the
 * Access object on RunWebServer's stack, and the library calls them from its worker threads, so
 * the site must bear concurrent calls. Stop signals are blocked before those threads start, which
 * leaves them to one waiting thread.
 */
#include "tools/web/web_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "tools/web/html.h"
#include "tools/web/layout.h"

namespace web {
namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";

Params ParamsOf(const httplib::Request& req) { return Params(req.params.begin(), req.params.end()); }

void Send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, kHtml);
}

std::string LoginPage(std::string_view message) {
  std::string body = "<h2>Sign in</h2>";
  if (!message.empty()) body += Problem(message);
  // The form posts to an absolute path because this page is also the 401 answer for other
  // addresses, such as /pages.
  body += "<form method=\"post\" action=\"/login\" class=\"filter\"><label>Token "
          "<input type=\"password\" name=\"token\" autocomplete=\"current-password\" autofocus>"
          "</label><button type=\"submit\">Open the status page</button></form>"
          "<p class=\"muted\">The token is in the file given to kivra web with --token-file. "
          "Programs may send it as \"Authorization: Bearer TOKEN\".</p>";
  return Document("Sign in", "", "This status page asks for its token.", body);
}

}  // namespace

int RunWebServer(StatusSite& site, const ServerOptions& options, std::ostream& out) {
  Access access(options.token);
  httplib::Server server;
  // Timeouts are in seconds. An idle kept-alive connection holds a worker for about 2 of them, and
  // a body above 16384 bytes is refused.
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(10);
  server.set_write_timeout(10);
  server.set_payload_max_length(16 * 1024);

  server.set_pre_routing_handler([&access](const httplib::Request& req, httplib::Response& res) {
    // The login page needs its styles before anyone has signed in, so this path skips the access
    // check.
    if (req.path == "/style.css") return httplib::Server::HandlerResponse::Unhandled;
    if (access.Allows(req.get_header_value("Host"), req.get_header_value("Authorization"),
                      req.get_header_value("Cookie")))
      return httplib::Server::HandlerResponse::Unhandled;
    // With no token set, signing in could not help, so the refusal is a plain 403 instead of the
    // login form.
    if (!access.token_required()) {
      res.status = 403;
      res.set_content("This status page answers only requests for a loopback address "
                      "(127.0.0.1, [::1] or localhost).\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Both the form and its POST must get through without credentials; the POST route compares the
    // token itself.
    if (req.path == "/login") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 401;
    res.set_header("WWW-Authenticate", "Bearer realm=\"kivra web\"");
    res.set_content(LoginPage(""), kHtml);
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    // The 'self' entries keep /style.css and the login form working under a default that blocks
    // everything else.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'");
  });

  server.Get("/", [&site](const httplib::Request&, httplib::Response& res) { Send(res, site.Overview()); });
  server.Get("/pages", [&site](const httplib::Request& req, httplib::Response& res) {
    Send(res, site.Pages(ParamsOf(req)));
  });
  server.Get("/page", [&site](const httplib::Request& req, httplib::Response& res) {
    Send(res, site.Detail(ParamsOf(req)));
  });
  server.Get("/stats", [&site](const httplib::Request& req, httplib::Response& res) {
    Send(res, site.Stats(ParamsOf(req)));
  });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kStyleSheet, "text/css; charset=utf-8");
  });
  server.Get("/login", [&access](const httplib::Request&, httplib::Response& res) {
    if (!access.token_required()) return res.set_redirect("/", 303);
    res.set_content(LoginPage(""), kHtml);
  });
  server.Post("/login", [&access](const httplib::Request& req, httplib::Response& res) {
    if (!access.token_required()) return res.set_redirect("/", 303);
    if (access.TokenMatches(req.get_param_value("token"))) {
      res.set_header("Set-Cookie", access.SessionCookieHeader());
      // Status 303 makes the browser follow with a GET, so a reload does not post the token again.
      return res.set_redirect("/", 303);
    }
    res.status = 401;
    res.set_content(LoginPage("That is not the token."), kHtml);
  });
  // Routes are tried in the order they were added, so this catch-all must stay last; a GET route
  // placed after it would never run.
  server.Get(R"(/.*)", [&site](const httplib::Request&, httplib::Response& res) {
    Send(res, site.NotFound());
  });

  // The stop signals are taken by a thread of their own (they stay blocked
  // in every thread the server starts): stop() is not for a signal handler.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigset_t before;
  // New threads inherit this mask, so it has to be set before the waiter and the workers exist. A
  // thread the caller already runs with these signals unblocked could still receive them.
  pthread_sigmask(SIG_BLOCK, &stops, &before);

  const ListenAddress& at = options.listen;
  int port = at.port;
  // Port 0 lets the system choose, and the chosen port is stored for the address printed below. On
  // failure it holds no usable port, so the error message prints the requested one.
  bool bound = port == 0 ? (port = server.bind_to_any_port(at.host)) > 0
                         : server.bind_to_port(at.host, port);
  if (!bound) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::cerr << "kivra: cannot listen on " << at.host << ":" << at.port << "\n";
    return 1;
  }
  std::string host = at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host;
  out << "kivra web: serving http://" << host << ":" << port << "/" << std::endl;
  std::atomic<bool> signalled{false};
  std::thread waiter([&server, &signalled, stops] {
    int signal = 0;
    sigwait(&stops, &signal);
    // Set before stop(), so that once the listener returns because of it, the code below sees the
    // flag and sends no second signal.
    signalled = true;
    server.stop();
  });
  server.listen_after_bind();
  // Ended otherwise than by a signal: wake the waiter.
  if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
  // The waiter uses server and signalled by reference, so it must end before they are destroyed.
  waiter.join();
  // A further stop signal that came during shutdown has stayed pending and takes effect here,
  // under the caller's own mask.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return 0;
}

}  // namespace web
