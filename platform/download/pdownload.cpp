// pdownload.cpp: libcurl transfer on a detached worker thread, with a
// caller that can stop waiting.
#include "platform/download/pdownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kAllowedProtocols = "http,https,ftp";
constexpr long kBackstopMarginMs = 5000;

std::once_flag gInitOnce;
bool gInitOk = false;
std::atomic<int32_t> gActive{0};

// State shared by the waiting caller and the worker. Whoever decides last
// (worker finishing, or caller giving up) does so under `lock`, so the
// temporary file is either renamed while the caller still waits or removed.
struct DownloadJob {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> abandoned{false};
  int status = kErrExternalFS;
  std::string url;
  std::string target;
  std::string temp;
  FILE* out = nullptr;
  int64_t maxBytes = 0;  // 0: no cap
  int64_t received = 0;
};

void InitService() {
  std::call_once(gInitOnce, [] { gInitOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
}

bool HasAllowedScheme(const char* url) {
  return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0 ||
         strncasecmp(url, "ftp://", 6) == 0;
}

// Progress report from libcurl: a non-zero result aborts the transfer.
int OnProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<DownloadJob*>(data)->abandoned.load() ? 1 : 0;
}

size_t OnData(char* bytes, size_t size, size_t count, void* data) {
  auto* job = static_cast<DownloadJob*>(data);
  if (job->abandoned.load()) return 0;  // a short write aborts the transfer
  // A body past the cap (one that did not say its length, or lied about
  // it) is cut off here.
  const int64_t n = static_cast<int64_t>(size * count);
  if (job->maxBytes > 0 && job->received + n > job->maxBytes) return 0;
  job->received += n;
  return fwrite(bytes, size, count, job->out) * size;
}

bool Transfer(DownloadJob* job, int32_t timeoutMs) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, job->url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // signals are process-wide; we run on a thread
  // A body that says it is larger than the cap is refused before it comes.
  if (job->maxBytes > 0) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job->maxBytes));
  // A backstop only: the caller's wait decides about time-outs, and an
  // abandoned transfer stops at its next progress report. Were this limit
  // the same as the wait, the worker could fail first and the caller would
  // see a plain failure instead of a time-out.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs) + kBackstopMarginMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, job);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, job);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

void RunJob(std::shared_ptr<DownloadJob> job, int32_t timeoutMs) {
  bool ok = Transfer(job.get(), timeoutMs);
  // fclose reports write errors that fwrite buffered (a full disk).
  if (fclose(job->out) != 0) ok = false;
  job->out = nullptr;
  {
    std::lock_guard<std::mutex> hold(job->lock);
    if (ok && !job->abandoned.load() && rename(job->temp.c_str(), job->target.c_str()) == 0) {
      job->status = kNoErr;
    } else {
      unlink(job->temp.c_str());
      job->status = kErrExternalFS;
    }
    job->done = true;
  }
  job->finished.notify_all();
  gActive.fetch_sub(1);
}

// Creates the temporary file beside `target` (rename needs the same file
// system). Returns false when no file could be made.
bool MakeTempFile(DownloadJob* job) {
  const std::string& t = job->target;
  const size_t slash = t.rfind('/');
  std::string pattern = slash == std::string::npos ? std::string() : t.substr(0, slash + 1);
  pattern += ".qordl-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  struct stat st;
  if (stat(t.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  job->out = fdopen(fd, "wb");
  if (!job->out) {
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  job->temp = std::move(pattern);
  return true;
}

}  // namespace

void* PDL_OpenService() {
  InitService();
  static int token;
  return gInitOk ? &token : nullptr;
}

int32_t PDL_ActiveDownloads() { return gActive.load(); }

int PDL_DownloadToFile(const char* url, const char* path, int32_t timeoutMs, bool* timedOut) {
  return PDL_DownloadToFileLimited(url, path, timeoutMs, 0, timedOut);
}

int PDL_DownloadToFileLimited(const char* url, const char* path, int32_t timeoutMs, int64_t maxBytes,
                              bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (!url || !*url || !path || !*path) return kErrRefused;
  if (!HasAllowedScheme(url)) return kErrExternalFS;
  InitService();
  if (!gInitOk) return kErrExternalFS;
  if (timeoutMs < 1) timeoutMs = 1;

  auto job = std::make_shared<DownloadJob>();
  job->url = url;
  job->target = path;
  job->maxBytes = maxBytes > 0 ? maxBytes : 0;
  if (!MakeTempFile(job.get())) return kErrExternalFS;

  gActive.fetch_add(1);
  try {
    std::thread(RunJob, job, timeoutMs).detach();
  } catch (const std::system_error&) {
    gActive.fetch_sub(1);
    fclose(job->out);
    unlink(job->temp.c_str());
    return kErrExternalFS;
  }

  std::unique_lock<std::mutex> hold(job->lock);
  if (!job->finished.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return job->done; })) {
    // The worker ends by itself; it sees the flag under the same lock before
    // it would rename, so the target is not touched after we return.
    job->abandoned.store(true);
    if (timedOut) *timedOut = true;
    return kErrExternalFS;
  }
  return job->status;
}
