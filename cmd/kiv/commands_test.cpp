/*
 * Tests the command layer through run with string streams, guardMemory, the file-descriptor stream
 * on a full device and on a pipe, and the key order of the version object. String streams let a
 * test read everything a command wrote, or set a failed state before it runs.
 */
#include "cmd/kiv/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/json/writer.h"

namespace kiv::cli {
namespace {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Runs one command with fresh string streams and returns the status and both outputs.
Ran runArgs(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(Run, UsageAndVersion) {
  auto r = runArgs({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, 7), "usage:\n");
  r = runArgs({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "KIV Compiler 1.1.0\nSupported language versions: 1.0, 1.1\nLatest language version: 1.1\n");
  r = runArgs({"explain-diagnostics"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: kiv explain-diagnostics <paths...|json-file> [--json]\n");
}

TEST(Run, FailedOutputIsAFailure) {
  std::ostringstream out, err;
  // A stream already bad fails the check after the run. A string stream has no errno, so the
  // message carries EIO's text.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(run({"version"}, out, err), 1);
  EXPECT_EQ(err.str(), "write /dev/stdout: input/output error\n");
}

TEST(GuardMemory, OutOfMemoryIsOneLineAndStatus1) {
  std::ostringstream out, err;
  EXPECT_EQ(guardMemory(
                [&]() -> int {
                  out << "written before";
                  throw std::bad_alloc();
                },
                out, err),
            1);
  EXPECT_EQ(out.str(), "written before");
  EXPECT_EQ(err.str(), "out of memory\n");
  EXPECT_EQ(guardMemory([] { return 2; }, out, err), 2);
}

TEST(FileDescriptorStream, RemembersTheFailure) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    FileDescriptorStream s(fd);
    // 200000 bytes exceed the 65536-byte buffer, so they go straight to /dev/full, which fails
    // every write with ENOSPC.
    s << std::string(200000, 'x');
    s.flush();
    EXPECT_FALSE(s.good());
    EXPECT_EQ(s.failure(), ENOSPC);
  }
  close(fd);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    FileDescriptorStream s(fds[1]);
    s << "hello" << 42 << '\n';
    s.flush();
    EXPECT_TRUE(s.good());
    EXPECT_EQ(s.failure(), 0);
  }
  char buf[16] = {};
  // "hello", "42" and the line feed make 8 bytes, held in the buffer until the flush.
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), "hello42\n");
  close(fds[0]);
  close(fds[1]);
}

TEST(VersionObject, KeysInBytewiseOrder) {
  auto m = version::Current();
  ASSERT_TRUE(m.ok());
  json::Writer w;
  writeVersionObject(w, m.value());
  const std::string& s = w.str();
  size_t a = s.find("\"compilerVersion\""), b = s.find("\"latestLanguageVersion\""), c = s.find("\"summary\""),
         d = s.find("\"supportedLanguageVersions\""), e = s.find("\"version\":{");
  // Each key must start after the previous one in the written text.
  EXPECT_TRUE(a < b && b < c && c < d && d < e) << s;
}

}  // namespace
}  // namespace kiv::cli
