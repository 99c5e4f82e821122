// File-system access by the rules the toolchain needs: error texts of the
// form "<operation> <path>: <reason>" ("open /x/a.kiv: no such file or
// directory"), regular files only, paths made absolute and cleaned
// lexically, and a depth-first walk in bytewise order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace kiv::platform {

// The failed-operation message: "<op> <path>: <os message>" where the OS
// message is strerror(err) with its first letter in lower case.
Error fileError(std::string_view op, std::string_view path, int err);

// Reads a whole file. Only regular files (after following links) are read:
// a directory fails with "read <path>: is a directory", anything else (a
// FIFO, a device, a socket) with "read <path>: not a regular file". The open
// never blocks, so a FIFO without a writer fails at once. Failures to open
// read "open <path>: ...".
ErrorOr<std::string> readFile(const std::string& path);

struct FileStatus {
  bool isDir = false;
  bool isRegular = false;
  bool isSymlink = false;  // only from lstatPath
};
// stat (follows links) / lstat; errors read "stat <path>: ..." / "lstat <path>: ...".
ErrorOr<FileStatus> statPath(const std::string& path);
ErrorOr<FileStatus> lstatPath(const std::string& path);

// Lexical cleaning, without looking at the file system: repeated "/" become
// one, "." elements are dropped, ".." removes the element before it (it is
// dropped right after the root and kept at the start of a relative path), a
// trailing "/" goes, and "" becomes ".".
std::string cleanPath(std::string_view path);
// Absolute and clean against the working directory.
ErrorOr<std::string> absPath(std::string_view path);
std::optional<std::string> workingDirectory();
std::optional<std::string> executablePath();
std::string joinPath(std::string_view dir, std::string_view name);
// Parent directory, cleaned ("/a/b" -> "/a", "/" -> "/").
std::string dirName(std::string_view path);
// Last element of the path.
std::string baseName(std::string_view path);
// The extension: text from the last "." of the last element, or "".
std::string extension(std::string_view path);

enum class WalkAction { Continue, SkipDir, Stop };

struct WalkEntry {
  std::string path;       // the start joined with the names below it
  std::string name;       // last element
  bool isDir = false;     // from lstat: links are never directories here
  bool isSymlink = false;
  std::optional<Error> error;  // a directory that could not be listed, or a start that could not be examined
};

// Depth first from `start`, entries of each directory in bytewise order of
// names, symbolic links not followed (a start that is a link is one entry).
// The visitor's answer can skip a directory or stop the walk.
//
// The visitor sees the start first. A start that cannot be lstat'ed is
// reported once, with `error` set ("lstat <path>: ..."), and the walk ends.
// A directory whose entries cannot be listed is visited a second time with
// `error` set ("open <path>: ..." or "readdirent <path>: ..."); unless that
// second answer is SkipDir or Stop, the entries read before the failure (if
// any) are walked. SkipDir on a directory skips its contents; on any other
// entry it is the same as Continue. Stop ends the walk at once. The walk uses
// its own stack, not recursion.
void walk(const std::string& start, const std::function<WalkAction(const WalkEntry&)>& visit);

}  // namespace kiv::platform
