// Helpers shared by the language server's tests: framing of raw input,
// splitting of the server's output into messages, and a server harness
// with a scripted compilation.
#pragma once

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/reader.h"
#include "internal/lsp/server.h"
#include "tests/support/temp_dir.h"

namespace kiv::lsp::testing {

inline std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Splits "Content-Length: N\r\n\r\n<body>" frames; fails the test on anything else.
inline std::vector<std::string> splitFrames(const std::string& out) {
  std::vector<std::string> bodies;
  size_t at = 0;
  while (at < out.size()) {
    const std::string prefix = "Content-Length: ";
    if (out.compare(at, prefix.size(), prefix) != 0) {
      ADD_FAILURE() << "bad frame at " << at << ": " << out.substr(at, 40);
      break;
    }
    size_t end = out.find("\r\n\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated header";
      break;
    }
    size_t n = std::stoul(out.substr(at + prefix.size(), end - at - prefix.size()));
    bodies.push_back(out.substr(end + 4, n));
    at = end + 4 + n;
  }
  return bodies;
}

inline std::vector<json::Value> parseAll(const std::vector<std::string>& bodies) {
  std::vector<json::Value> out;
  for (const auto& b : bodies) {
    auto v = json::parse(b);
    EXPECT_TRUE(v.ok()) << b;
    out.push_back(v.value());
  }
  return out;
}

inline std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// A compilation stand-in: one error for every source whose text holds
// "error" (at line 2, column 3), none otherwise; records every call.
struct ScriptedCompiler {
  std::mutex mu;
  int calls = 0;
  std::vector<std::vector<compiler::SourceFile>> seen;

  WorkspaceValidator::CompileFunction function() {
    return [this](const std::vector<compiler::SourceFile>& sources) {
      std::vector<diagnostic::Diagnostic> found;
      for (const auto& s : sources) {
        if (s.Text.find("error") != std::string::npos) {
          found.push_back(diagnostic::Diagnostic{"KIV_TEST_ERROR", "error", "scripted error", diagnostic::Span{s.Path, 2, 3}, ""});
        }
      }
      diagnostic::List out = diagnostic::List::fromDiagnostics(found);
      std::lock_guard<std::mutex> lock(mu);
      ++calls;
      seen.push_back(sources);
      return out;
    };
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
};

// A server over in-memory streams.
struct Harness {
  WorkspaceHost host;
  std::ostringstream log;
  Logger logger{&log};
  ScriptedCompiler compiler;
  std::ostringstream out;
  Server server;
  std::optional<platform::Error> served;

  explicit Harness(std::chrono::milliseconds debounce = std::chrono::milliseconds(20))
      : server(host, logger, Server::Options{compiler.function(), debounce}) {}

  // Serves `input` to its end, then waits until no validation is at work.
  // Returns (and keeps in `served`) how serving ended; tests that look only
  // at the output and the log leave it.
  std::optional<platform::Error> run(const std::string& input) {
    std::istringstream in(input);
    served = server.Serve(in, out);
    server.Validator().WaitIdle();
    return served;
  }
  std::vector<json::Value> messages() { return parseAll(splitFrames(out.str())); }
  std::vector<json::Value> events() {
    std::vector<json::Value> evs;
    for (const auto& l : lines(log.str())) {
      auto v = json::parse(l);
      EXPECT_TRUE(v.ok()) << l;
      evs.push_back(v.value());
    }
    return evs;
  }
  std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    for (const auto& e : events()) names.push_back(e.value("event", ""));
    return names;
  }
};

using kiv::test::TempDir;

}  // namespace kiv::lsp::testing
