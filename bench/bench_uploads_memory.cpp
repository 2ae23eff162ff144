// Peak memory of one upload to the backend double, a small recording against a large one.
// Each upload runs in a fresh process of its own, so one run's heap cannot hide another's;
// the double is a separate process, so whatever it keeps of the body is not counted.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <sstream>

#include "bench_uploads.h"
#include "foundation/backend_log.h"
#include "services/backend_api/upload_client.h"
#include "support/fake_backend.h"
#include "util/sha256.h"

namespace galvorue::bench {
namespace {

// kBlock is both the unit of random data written and the step of block offsets in a sparse
// recording.
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kBlock = 64 * 1024;

// A sparse file of the size with random 64 KiB blocks at the start, the end and a few places
// between, so the bytes the double hashes are not all zeros.
void make_sparse_recording(const std::filesystem::path& path, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create " + path.string());
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) fail("ftruncate failed");
  // Seeding by size makes a file of a given size the same bytes on every run, and different from a
  // file of another size.
  std::mt19937_64 rng(size);
  std::vector<unsigned char> block(kBlock);
  size_t blocks = size / kBlock;
  // The first and last block plus six random ones, which may repeat; 1 MiB gives 16 blocks, so
  // positions 0, 15 and six in 0 to 15; the holes between read as zeros.
  std::vector<size_t> at{0, blocks - 1};
  for (int i = 0; i < 6; ++i) at.push_back(rng() % blocks);
  for (size_t b : at) {
    for (auto& byte : block) byte = static_cast<unsigned char>(rng());
    if (::pwrite(fd, block.data(), kBlock, static_cast<off_t>(b * kBlock)) != static_cast<ssize_t>(kBlock))
      fail("pwrite failed");
  }
  ::close(fd);
}

std::string file_sha256(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  // Reading 1 MiB at a time keeps hashing a large file at a fixed buffer size.
  std::vector<unsigned char> buffer(kMiB);
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return to_hex_lower(digest, length);
}

struct ChildFigures {
  long before_kib = 0;  // VmHWM once the client is built, before the upload
  long after_kib = 0;   // VmHWM after the upload
  long kernel_kib = 0;  // ru_maxrss from wait4
  double seconds = 0;
};

ChildFigures upload_in_child(const std::filesystem::path& file, const std::string& url,
                             const std::filesystem::path& log_dir) {
  ChildFigures f;
  // The child prints one line: before, after, seconds, then the result word; kernel_kib is filled
  // by run_self from wait4.
  std::istringstream out(run_self(
      {"upload-child", "--file", file.string(), "--url", url, "--log-dir", log_dir.string()}, &f.kernel_kib));
  std::string result;
  out >> f.before_kib >> f.after_kib >> f.seconds >> result;
  // The result word is ok or only the first word of the error, so the whole output goes into the
  // message.
  if (result != "ok") fail("upload of " + file.string() + " did not succeed: " + out.str());
  return f;
}

// The double saw exactly the file: one complete request of a known length, not chunked,
// whose file part has the file's size and hash.
void check_received(const testing::FakeBackend& backend, const std::filesystem::path& file, size_t size,
                    const std::string& sha) {
  // backend.reset() runs before each upload, so exactly one request is expected per child.
  auto requests = backend.requests();
  if (requests.size() != 1) fail("the double recorded " + std::to_string(requests.size()) + " requests");
  const auto& r = requests.front();
  if (r.chunked || !r.content_length || !r.complete || !r.multipart_errors.empty() || r.parts.empty())
    fail("the upload of " + file.string() + " did not arrive as one complete multipart body");
  if (r.parts.front().size != size || r.parts.front().sha256 != sha)
    fail("the file part of " + file.string() + " differs from the file");
}

void print_row(const char* label, size_t size, const std::vector<ChildFigures>& runs) {
  std::vector<double> peak, kernel, rate, grown;
  for (const auto& r : runs) {
    peak.push_back(static_cast<double>(r.after_kib) / 1024.0);
    kernel.push_back(static_cast<double>(r.kernel_kib) / 1024.0);
    grown.push_back(static_cast<double>(r.after_kib - r.before_kib) / 1024.0);
    // MiB per second of file, e.g. a 1024 MiB file in 4 s gives 256 MiB/s.
    rate.push_back(static_cast<double>(size) / kMiB / r.seconds);
  }
  std::printf(
      "  %-6s %8.1f MiB file   peak RSS %7.2f MiB (max %7.2f, kernel %7.2f)   "
      "growth during upload %6.2f MiB   %7.1f MiB/s\n",
      label, static_cast<double>(size) / kMiB, median(peak), maximum(peak), maximum(kernel), median(grown),
      median(rate));
}

}  // namespace

int run_upload_child(const Options& o) {
  std::filesystem::path file = option(o, "file");
  set_backend_log_dir(option(o, "log-dir"));
  auto client = build_upload_client(option(o, "url"), "/api/upload");
  if (!client) fail(client.error());
  // Taken after the client is built, so its setup cost is in the baseline and growth counts only
  // the upload.
  long before = peak_rss_kib();
  auto start = std::chrono::steady_clock::now();
  auto recording = resolve_recording(file);
  if (!recording) fail(recording.error());
  UploadInputs inputs;
  inputs.token = "bench-token";
  inputs.model = "SOAP";
  inputs.duration_minutes = 60.0;
  auto reply = post_recording_upload(*client, *recording, inputs);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long after = peak_rss_kib();
  // Exits 0 even when the upload fails, so run_self does not fail and the parent can report the
  // error text.
  std::printf("%ld %ld %.6f %s\n", before, after, seconds, reply ? "ok" : reply.error().c_str());
  return 0;
}

int run_upload_memory(const Options& o) {
  std::filesystem::path work = option(o, "work-dir");
  int runs = std::stoi(option(o, "runs", "3"));
  size_t small = std::stoul(option(o, "small-mib", "1")) * kMiB;
  size_t large = std::stoul(option(o, "large-mib", "1024")) * kMiB;
  // Both files live in the work dir, which is also each child's log dir.
  auto small_file = work / "recording_2025-01-31_14-05-09.ogg.age";
  auto large_file = work / "recording_2025-01-31_15-05-09.ogg.age";
  make_sparse_recording(small_file, small);
  make_sparse_recording(large_file, large);
  std::string small_sha = file_sha256(small_file), large_sha = file_sha256(large_file);

  testing::FakeBackend backend;
  std::printf(
      "upload: multipart POST to the backend double on loopback, each in a fresh process; "
      "%d alternating runs\n",
      runs);
  std::vector<ChildFigures> small_runs, large_runs;
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      // Odd runs upload the large file first; run 0 goes small then large, run 1 large then small.
      bool large_first = run % 2 == 1;
      bool is_large = (k == 0) == large_first;
      const auto& file = is_large ? large_file : small_file;
      backend.reset();
      auto f = upload_in_child(file, backend.base_url(), work);
      check_received(backend, file, is_large ? large : small, is_large ? large_sha : small_sha);
      (is_large ? large_runs : small_runs).push_back(f);
      std::printf("run %d  %-5s  peak RSS %.2f MiB  %.2f s\n", run + 1, is_large ? "large" : "small",
                  static_cast<double>(f.after_kib) / 1024.0, f.seconds);
      // Flushed so each progress line appears before the next child starts, even when stdout is a
      // pipe.
      std::fflush(stdout);
    }
  }

  std::printf("\nPeak resident memory of the uploading process (median of %d runs; VmHWM)\n", runs);
  print_row("small", small, small_runs);
  print_row("large", large, large_runs);
  std::vector<double> small_peaks, large_peaks;
  for (const auto& r : small_runs) small_peaks.push_back(static_cast<double>(r.after_kib) / 1024.0);
  for (const auto& r : large_runs) large_peaks.push_back(static_cast<double>(r.after_kib) / 1024.0);
  double delta = median(large_peaks) - median(small_peaks);
  // The worst pair is the largest large peak against the smallest small peak, the widest gap any
  // two runs show; below 8 MiB counts as flat.
  double worst = maximum(large_peaks) - minimum(small_peaks);
  std::printf(
      "  large - small = %+.2f MiB (worst pair %+.2f MiB) for a file %.0fx larger  (target < 8 MiB: %s)\n",
      delta, worst, static_cast<double>(large) / static_cast<double>(small),
      worst < 8.0 ? "flat" : "NOT flat");
  return 0;
}

}  // namespace galvorue::bench
