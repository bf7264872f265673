/*
 * Keeps the step durations of earlier runs in one JSON file per id under the user's cache folder
 * and derives an expected duration for each step from them. Load reads and checks the file, AddRun
 * appends a run and rewrites the whole file, and Expected works from memory alone. Runs from the
 * file and from the caller both pass through Tidy and the same cap on their number, so what is
 * held stays bounded. A file that is refused costs only the learned times: Load then returns a
 * history without runs, which can still be added to and saved.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "pacing/pacing.h"

namespace lvx {

namespace {

constexpr char kFormat[] = "lumivex-steps";
constexpr int kVersion = 1;

// s cut to at most n bytes, not inside a UTF-8 sequence.
std::string CutUtf8(std::string s, size_t n) {
  if (s.size() <= n) return s;
  // s[n] is the first byte to be dropped and exists because s is longer than n. If it continues a
  // sequence, the cut moves back to the lead byte: "aé" has 3 bytes, so n = 2 ends at 1 and leaves
  // "a".
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

// A run as it is kept: names cut, steps capped, durations finite and not negative.
std::vector<TStepTime> Tidy(std::vector<TStepTime> run) {
  if (run.size() > TStepHistory::kMaxSteps) run.resize(TStepHistory::kMaxSteps);
  for (TStepTime& s : run) {
    s.Name = CutUtf8(std::move(s.Name), TStepHistory::kMaxNameBytes);
    // JSON has no NaN or infinity and would store null, and Load refuses a whole file over one
    // such or negative duration.
    if (!std::isfinite(s.Ms) || s.Ms < 0) s.Ms = 0;
  }
  return run;
}

bool MakeFolder(const std::string& path) {
  // Only one level is made, so the parent must exist. EEXIST also comes for a plain file of that
  // name, which is why stat decides.
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

std::string CacheFolder() {
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && c[0] == '/') return c;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h) + "/.cache";
  return {};
}

}  // namespace

bool TStepHistory::ValidId(const std::string& id) {
  // The id becomes a file name: without slashes and a leading dot it cannot name another folder.
  // "demo-1.2" passes, "../x" does not.
  if (id.empty() || id.size() > 128 || id[0] == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::string TStepHistory::PathFor(const std::string& id) {
  if (!ValidId(id)) return {};
  const std::string cache = CacheFolder();
  if (cache.empty()) return {};
  return cache + "/lumivex/" + id + ".json";
}

TStepHistory TStepHistory::Load(const std::string& id, std::string* note) {
  // The note stays empty for a missing file or an unusable id; it is filled only when a file was
  // opened and then refused.
  if (note) note->clear();
  TStepHistory h;
  h.FId = id;
  h.FPath = PathFor(id);
  if (h.FPath.empty()) return h;
  std::ifstream in(h.FPath, std::ios::binary);
  if (!in) return h;  // no file yet: a first run
  auto ignored = [&](const std::string& why) {
    if (note) *note = "The learned step durations in " + h.FPath + " were ignored: " + why + ".";
    // Runs read before the fault go too, so a file counts whole or not at all. The path stays, and
    // the next AddRun replaces the file.
    h.FRuns.clear();
    return h;
  };
  // The size first: a file too large is refused before anything is read.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || !in) return ignored("the file cannot be read");
  if (static_cast<uint64_t>(size) > kMaxFileBytes) return ignored("the file is too large");
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return ignored("the file cannot be read");
  // The file may have shrunk since it was measured; only what arrived is parsed.
  text.resize(static_cast<size_t>(in.gcount()));
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return ignored("it is not a JSON object");
  const auto format = j.find("format");
  const auto version = j.find("version");
  const auto owner = j.find("id");
  if (format == j.end() || *format != kFormat || version == j.end() || *version != kVersion || owner == j.end() ||
      *owner != id)
    return ignored("it is not a step history of this program");
  const auto runs = j.find("runs");
  if (runs == j.end() || !runs->is_array()) return ignored("it has no runs");
  for (const nlohmann::json& run : *runs) {
    if (!run.is_array()) return ignored("a run is not a list of steps");
    std::vector<TStepTime> steps;
    for (const nlohmann::json& step : run) {
      // For a step that is no object, end() stands for "missing", so the test below covers both
      // cases.
      const auto name = step.is_object() ? step.find("step") : step.end();
      const auto ms = step.is_object() ? step.find("ms") : step.end();
      if (name == step.end() || !name->is_string() || ms == step.end() || !ms->is_number())
        return ignored("a step has no name or no duration");
      const double v = ms->get<double>();
      if (!std::isfinite(v) || v < 0) return ignored("a duration is not a time");
      steps.push_back(TStepTime{name->get<std::string>(), v});
    }
    h.FRuns.push_back(Tidy(std::move(steps)));
  }
  // Runs are kept oldest first, so the surplus goes from the front and back() stays the latest
  // run, on which Expected relies.
  if (h.FRuns.size() > kMaxRuns) h.FRuns.erase(h.FRuns.begin(), h.FRuns.end() - kMaxRuns);
  return h;
}

// Gives the median of each step over all kept runs, in the order of the latest run; steps the
// latest run lacks are left out. Durations 900, 1000 and 5000 give 1000, so one slow run hardly
// counts; 900 and 1100 also give 1000.
std::vector<TStepTime> TStepHistory::Expected() const {
  if (FRuns.empty()) return {};
  std::map<std::string, std::vector<double>> all;
  for (const auto& run : FRuns)
    for (const TStepTime& s : run) all[s.Name].push_back(s.Ms);
  std::vector<TStepTime> out;
  for (const TStepTime& s : FRuns.back()) {
    // Never empty, because the latest run is itself among the runs collected above.
    std::vector<double> v = all[s.Name];
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    out.push_back(TStepTime{s.Name, n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2});
  }
  return out;
}

bool TStepHistory::AddRun(std::vector<TStepTime> run, std::string* note) {
  if (note) note->clear();
  // Kept in memory before anything is written, so Expected uses the run even when false is
  // returned.
  FRuns.push_back(Tidy(std::move(run)));
  if (FRuns.size() > kMaxRuns) FRuns.erase(FRuns.begin(), FRuns.end() - kMaxRuns);
  if (FPath.empty()) return false;
  auto failed = [&](const std::string& why) {
    if (note) *note = "The learned step durations could not be written to " + FPath + ": " + why + ".";
    return false;
  };
  nlohmann::json runs = nlohmann::json::array();
  for (const auto& r : FRuns) {
    nlohmann::json steps = nlohmann::json::array();
    for (const TStepTime& s : r) steps.push_back({{"step", s.Name}, {"ms", s.Ms}});
    runs.push_back(std::move(steps));
  }
  // Invalid UTF-8 in a name is replaced rather than refused.
  const std::string text =
      nlohmann::json{{"format", kFormat}, {"version", kVersion}, {"id", FId}, {"runs", std::move(runs)}}.dump(
          1, ' ', false, nlohmann::json::error_handler_t::replace) +
      "\n";
  const std::string folder = FPath.substr(0, FPath.rfind('/'));
  const std::string cache = folder.substr(0, folder.rfind('/'));
  if (!MakeFolder(cache) || !MakeFolder(folder)) return failed("its folder cannot be made");
  // Written beside it and renamed over it: a reader sees the old file or the
  // new one, never a part of one.
  const std::string temp = FPath + ".tmp." + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failed(std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data must be on the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  const bool ok = done == text.size() && fsync(fd) == 0;
  // close may overwrite errno, and the reason is still needed for the note.
  const int savedErrno = errno;
  close(fd);
  if (!ok || rename(temp.c_str(), FPath.c_str()) != 0) {
    const std::string why = std::strerror(ok ? errno : savedErrno);
    unlink(temp.c_str());
    return failed(why);
  }
  return true;
}

}  // namespace lvx
