// Input too large to spell out in a test: a stream buffer of `size` bytes
// made up on demand, the byte `first` and then 'x' throughout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <streambuf>
#include <string>

namespace kiv::test {

class GeneratedBytes : public std::streambuf {
 public:
  GeneratedBytes(std::size_t size, char first) : left_(size), first_(first) {}

 protected:
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const std::size_t n = std::min(left_, chunk_.size());
    std::fill(chunk_.begin(), chunk_.end(), 'x');
    if (!started_) chunk_[0] = first_;
    started_ = true;
    left_ -= n;
    setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::size_t left_;
  char first_;
  bool started_ = false;
  std::string chunk_ = std::string(std::size_t{1} << 16, 'x');
};

}  // namespace kiv::test
