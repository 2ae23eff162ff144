/*
 * Starts the Python double as a child process, waits until it reports its port through a temporary
 * file, then drives it over HTTP or HTTPS control routes to script replies, fetch what it recorded
 * and reset it. Recorded requests come back as JSON and are rebuilt into RecordedRequest values,
 * with hex-encoded bodies turned back into bytes. The destructor kills and reaps the child and
 * removes the port file.
 */
#include "support/fake_backend.h"

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace galvorue::testing {
namespace {

// Turns each pair of hex digits into one byte, and a trailing unpaired digit is skipped: "41427"
// gives two bytes, 0x41 and 0x42, and the final "7" is dropped.
std::string from_hex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Compares ASCII letters without regard to case. The cast to unsigned char keeps bytes above 0x7f
// from reaching tolower as negative values, which it does not accept.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Expects an array of [name, value] arrays and keeps their order and any duplicates. at() throws
// when a pair has fewer than two entries.
HeaderList header_list(const Json& pairs) {
  HeaderList out;
  for (const auto& p : pairs) out.emplace_back(p.at(0).get<std::string>(), p.at(1).get<std::string>());
  return out;
}

// A missing key and an explicit JSON null both give nullopt, so the double may either leave an
// optional field out or send it as null.
std::optional<std::string> opt_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// The size and sha256 keys must be present. The content is filled only when the double sent
// content_hex.
RecordedPart read_part(const Json& p) {
  RecordedPart part;
  part.name = opt_text(p, "name");
  part.filename = opt_text(p, "filename");
  part.content_type = opt_text(p, "content_type");
  part.headers = header_list(p.at("headers"));
  part.size = p.at("size").get<size_t>();
  part.sha256 = p.at("sha256").get<std::string>();
  if (auto hex = opt_text(p, "content_hex")) part.content = from_hex(*hex);
  return part;
}

MimePart read_mime_part(const Json& p) {
  MimePart part;
  part.name = opt_text(p, "name");
  part.filename = opt_text(p, "filename");
  part.content_type = opt_text(p, "content_type");
  part.size = p.at("size").get<size_t>();
  part.sha256 = p.at("sha256").get<std::string>();
  return part;
}

// Every key read with at() must be present, or the call throws. The multipart block is optional,
// but once it is there all six of its keys are required.
RecordedRequest read_record(const Json& r) {
  RecordedRequest req;
  req.method = r.at("method").get<std::string>();
  req.target = r.at("target").get<std::string>();
  req.path = r.at("path").get<std::string>();
  req.headers = header_list(r.at("headers"));
  if (auto hex = opt_text(r, "body_hex")) req.body = from_hex(*hex);
  req.body_size = r.at("body_size").get<size_t>();
  req.body_sha256 = r.at("body_sha256").get<std::string>();
  // The key must exist, but a null value leaves content_length empty.
  if (!r.at("content_length").is_null()) req.content_length = r.at("content_length").get<size_t>();
  req.chunked = r.at("chunked").get<bool>();
  req.complete = r.at("complete").get<bool>();
  if (auto it = r.find("multipart"); it != r.end()) {
    req.boundary = it->at("boundary").get<std::string>();
    for (const auto& p : it->at("parts")) req.parts.push_back(read_part(p));
    for (const auto& e : it->at("errors")) req.multipart_errors.push_back(e.get<std::string>());
    req.multipart_closed = it->at("closed").get<bool>();
    for (const auto& p : it->at("email_parts")) req.email_parts.push_back(read_mime_part(p));
    for (const auto& e : it->at("email_errors")) req.email_errors.push_back(e.get<std::string>());
  }
  // A reply_status that is absent or null leaves the request with no reply status.
  if (auto it = r.find("reply_status"); it != r.end() && !it->is_null()) req.reply_status = it->get<int>();
  return req;
}

// A missing or empty file, text that is not a number, zero and negative values all give nullopt,
// so start() keeps polling until a real port has been written.
std::optional<int> read_port_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  int port = 0;
  if (in >> port && port > 0) return port;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) out.push_back(v);
  return out;
}

// Returns nullopt both when the header is absent and when it is repeated. For example, two Accept
// lines give nullopt here, while header_values returns both values.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto values = header_values(name);
  if (values.size() != 1) return std::nullopt;
  return values.front();
}

std::filesystem::path FakeBackend::script_path() {
  return std::filesystem::path(GALVORUE_SOURCE_DIR) / "tools" / "fake_backend" / "fake_backend.py";
}

FakeBackend::FakeBackend() { start(); }

FakeBackend::FakeBackend(TestCertificate tls) : tls_(std::move(tls)) { start(); }

// mkstemp only reserves a unique name. The file is removed at once, so read_port_file fails until
// the child has written it. The parent's PID is passed so that the child can end on its own if
// this process dies.
void FakeBackend::start() {
  char tmpl[] = "/tmp/galvorue-fake-backend-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("fake backend: mkstemp failed");
  close(fd);
  port_file_ = tmpl;
  std::filesystem::remove(port_file_);

  std::string script = script_path().string();
  std::string port_file = port_file_.string();
  std::string parent = std::to_string(getpid());
  std::vector<std::string> args = {"python3", script, "--host", "127.0.0.1", "--port", "0"};
  args.insert(args.end(), {"--port-file", port_file, "--parent-pid", parent});
  if (tls_) args.insert(args.end(), {"--tls-cert", tls_->cert.string(), "--tls-key", tls_->key.string()});
  std::vector<char*> argv;
  // These pointers point into the strings in args, which stay alive through fork and execvp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fake backend: fork failed");
  if (pid_ == 0) {
    execvp("python3", argv.data());
    // This is reached only if execvp failed. _exit leaves the child without running the
    // destructors and atexit handlers it copied from the parent.
    _exit(127);
  }
  // Polls every 20 ms for up to 60 s. WNOHANG makes waitpid return pid_ only once the child has
  // already ended. In that case pid_ is set to -1 so the destructor does not signal a process that
  // has been reaped.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto port = read_port_file(port_file_)) {
      port_ = *port;
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("fake backend: the process ended before it listened");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("fake backend: not listening after 60 s");
}

// Sends SIGKILL, then waits and blocks to reap the child so that no zombie is left. The error_code
// overload keeps removal failures from throwing out of the destructor.
FakeBackend::~FakeBackend() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove(port_file_, ec);
}

std::string FakeBackend::base_url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Opens a new client for each call, with a 5 s connect limit and a 10 s read limit. Under TLS it
// trusts only the fixture's certificate. Any transport error or non-200 status throws, with the
// status and body or the error text.
Json FakeBackend::control(const std::string& method, const std::string& path, const std::string& body) const {
  httplib::Client client(base_url());
  if (tls_) {
    client.set_ca_cert_path(tls_->cert.string());
    client.enable_server_certificate_verification(true);
  }
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  // Any method other than "GET" is sent as a POST with a JSON body.
  auto res = method == "GET" ? client.Get(path) : client.Post(path, body, "application/json");
  if (!res || res->status != 200)
    throw std::runtime_error("fake backend: control call " + path + " failed" +
                             (res ? ": " + std::to_string(res->status) + " " + res->body
                                  : ": " + httplib::to_string(res.error())));
  return Json::parse(res->body);
}

// Sends the action as a one-element list with repeat_last false.
void FakeBackend::script(std::string_view method, std::string_view path, const Json& action) {
  script_all(method, path, Json::array({action}));
}

void FakeBackend::script_all(std::string_view method, std::string_view path, const Json& actions,
                             bool repeat_last) {
  Json spec = Json::object();
  // An empty method goes out as JSON null, which the double treats as matching any method.
  spec["method"] = method.empty() ? Json(nullptr) : Json(std::string(method));
  spec["path"] = std::string(path);
  spec["actions"] = actions;
  spec["repeat_last"] = repeat_last;
  control("POST", "/__double/script", spec.dump());
}

std::vector<RecordedRequest> FakeBackend::requests() const {
  Json all = control("GET", "/__double/requests", "");
  std::vector<RecordedRequest> out;
  for (const auto& r : all.at("requests")) out.push_back(read_record(r));
  return out;
}

void FakeBackend::reset() { control("POST", "/__double/reset", "{}"); }

}  // namespace galvorue::testing
