// Shared pieces of the uploads benchmark (bench_uploads*.cpp).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace galvorue::bench {

[[noreturn]] inline void fail(const std::string& what) { fail("bench_uploads", what); }

// --name value pairs after the mode word.
using Options = std::map<std::string, std::string>;

inline std::string option(const Options& o, const std::string& name, const std::string& fallback = {}) {
  auto it = o.find(name);
  if (it != o.end()) return it->second;
  if (fallback.empty()) fail("missing option --" + name);
  return fallback;
}

// VmHWM of this process in KiB (the peak resident set so far).
long peak_rss_kib();

// Runs this program again (a fresh process image) with the arguments; returns its stdout
// and, through max_rss_kib, the child's peak resident set as the kernel counted it.
std::string run_self(const std::vector<std::string>& args, long* max_rss_kib);

// Modes.
int run_upload_memory(const Options& o);
int run_upload_child(const Options& o);
int run_listing(const Options& o);
int run_listing_generate(const Options& o);
int run_listing_once(const Options& o);

}  // namespace galvorue::bench
