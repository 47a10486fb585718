// HarvestConcurrency only changes how long a run waits for its downloads.
// The same users, harvested from the same data directory with one download at
// a time and with several in flight, must give the very same standard output,
// standard error, exit code and busy-time database, NoteIds included: the
// run writes in profile order whatever order the texts arrive in. The
// first user's server answers late, so that with downloads in flight the
// texts of the users after it arrive before its own; user 5's server never
// answers, and the users behind it are downloaded meanwhile. The compared
// runs use a short idle limit, so that the hung server costs a second.
//
// A setting that is not a whole number in its range stops the run before it
// opens a database or contacts a server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "app/harvest_run.h"
#include "notes/notes.h"
#include "tests/support/harvest_directory.h"
#include "tests/support/http_test_server.h"
#include "tests/support/in_process_run.h"
#include "tests/support/settings_argument.h"
#include "tests/support/table_text_source.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOutcome;
using test_support::Describe;
using test_support::HarvestDirectory;
using test_support::RunTimedChild;
using test_support::UserAddress;

constexpr int kUsers = 14;
constexpr Milliseconds kSlowDelay{400};

// What a user's server does in the compared runs. The profiles are harvested
// in address order, so user 1 comes first.
enum class Behaviour {
  kGood, kSlow, kMissing, kBroken, kNotFreeBusy, kRedirect, kNoBusyTime, kHung
};
constexpr int kHungUser = 5;

Behaviour BehaviourOf(int user) {
  switch (user) {
    case 1: return Behaviour::kSlow;
    case 3: return Behaviour::kMissing;
    case 4: return Behaviour::kNotFreeBusy;
    case kHungUser: return Behaviour::kHung;
    case 6: return Behaviour::kRedirect;
    case 7: return Behaviour::kNoBusyTime;
    case 9: return Behaviour::kBroken;
    case 12: return Behaviour::kSlow;
    default: return Behaviour::kGood;
  }
}

// User 10 has two documents before the compared runs; user 11 has none (its
// profile is added after the first harvest).
constexpr int kTwoDocuments = 10;
constexpr int kNoDocument = 11;

// `round` 0 is the first harvest, 1 the compared runs: every user's periods
// move, so a document that was replaced shows it.
std::string FreeBusyOf(int user, int round) {
  std::vector<std::string> periods;
  for (int i = 0; i < 1 + user % 3; ++i) {
    char period[80];
    std::snprintf(period, sizeof period, "202405%02dT%02d%02d00Z/202405%02dT%02d4500Z",
                  i + 1 + round, 8 + i, user, i + 1 + round, 8 + i);
    periods.push_back(period);
  }
  return test_support::FreeBusyText(periods);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class HarvestConcurrencyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(directory_.HarvestProgram()) &&
                fs::exists(HARVEST_BINARY_DIR "/nsfutil"))
        << "build the programs first";
    ASSERT_TRUE(directory_.ok());
    server_ = std::make_unique<HttpTestServer>(
        0, [this](const HttpRequestRecord& request) { return Answer(request); });
    ASSERT_TRUE(server_->ok());
    PrepareTemplate();
  }

  void TearDown() override { server_.reset(); }

  HttpReply Answer(const HttpRequestRecord& request) {
    HttpReply reply;
    int user = 0;
    char hop = 0;
    const int fields = std::sscanf(request.target.c_str(), "/fb/%d/%c", &user, &hop);
    if (fields < 1 || user < 1 || user > kUsers) {
      reply.status = 404;
      return reply;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      arrivals_[user].push_back(std::chrono::steady_clock::now());
    }
    const int round = round_.load();
    reply.body = FreeBusyOf(user, round);
    if (round == 0) return reply;
    switch (BehaviourOf(user)) {
      case Behaviour::kSlow:
        reply.delay = kSlowDelay;
        break;
      case Behaviour::kMissing:
        reply.status = 404;
        reply.body = "no calendar here";
        break;
      case Behaviour::kBroken:
        reply.status = 500;
        reply.body.clear();
        break;
      case Behaviour::kNotFreeBusy:
        reply.body = "<html><body>Sign in to see this calendar</body></html>\n";
        break;
      case Behaviour::kRedirect:
        if (fields < 2) {
          reply.status = 302;
          reply.headers.emplace_back("Location", "/fb/" + std::to_string(user) + "/moved");
          reply.body.clear();
        }
        break;
      case Behaviour::kNoBusyTime:
        reply.body = test_support::FreeBusyText({});
        break;
      case Behaviour::kHung:
        reply.never_answer = true;
        break;
      case Behaviour::kGood:
        break;
    }
    return reply;
  }

  std::string ProfileUrl(int user) const { return server_->Url("/fb/" + std::to_string(user)); }

  ChildOutcome Nsfutil(const fs::path& data, std::vector<std::string> args) const {
    args.insert(args.begin(), {"--ini", (data / "notes.ini").string()});
    return RunTimedChild(HARVEST_BINARY_DIR "/nsfutil", args, directory_.Root());
  }

  ChildOutcome Harvest(const fs::path& data) const {
    return RunTimedChild(directory_.HarvestProgram(),
                         {test_support::SettingsArgument(data / "notes.ini")}, directory_.Root(),
                         std::chrono::seconds(60));
  }

  // The harvest in this process, with the program's own settings and a one
  // second idle limit.
  static ChildOutcome HarvestWithShortIdleLimit(const fs::path& data) {
    FetchLimits limits;
    limits.idle_timeout_s = 1;
    test_support::CapturedRun run = test_support::RunCaptured(
        {test_support::SettingsArgument(data / "notes.ini")},
        [&limits](const AheadSettings& ahead, const NetworkSettings&) {
          return MakeHttpSource(ahead, limits);
        });
    ChildOutcome outcome;
    outcome.started = true;
    outcome.exit_code = run.exit_code & 0xFF;
    outcome.out = std::move(run.out);
    outcome.err = std::move(run.err);
    return outcome;
  }

  // The template data directory: every user but one harvested once, user
  // kTwoDocuments with a second document, then user kNoDocument's profile.
  void PrepareTemplate() {
    ASSERT_TRUE(directory_.Init().Exited(0));
    std::vector<std::pair<std::string, std::string>> profiles;
    for (int user = 1; user <= kUsers; ++user)
      if (user != kNoDocument) profiles.emplace_back(UserAddress(user), ProfileUrl(user));
    const ChildOutcome imported = directory_.ImportProfiles(profiles);
    ASSERT_TRUE(imported.Exited(0)) << Describe(imported);
    const fs::path data = directory_.Data();
    SetConcurrency(data, "1");
    const ChildOutcome first = Harvest(data);
    ASSERT_TRUE(first.Exited(0)) << Describe(first);
    SetConcurrency(data, "");
    ASSERT_TRUE(test_support::AddEmptyBusytimeDocument(data / "notes.ini", "busytime.nsf",
                                                       UserAddress(kTwoDocuments)));
    const ChildOutcome added =
        Nsfutil(data, {"profile", "add", UserAddress(kNoDocument), ProfileUrl(kNoDocument)});
    ASSERT_TRUE(added.Exited(0)) << Describe(added);
    round_ = 1;
    arrivals_.clear();
  }

  // A copy of the template, with HarvestConcurrency set to `setting` ("" to
  // leave it unset). The settings name the data directory relative to
  // themselves, so a copy is a data directory of its own.
  fs::path CopyTemplate(const std::string& name, const std::string& setting) {
    const fs::path copy = directory_.Root() / name;
    fs::copy(directory_.Data(), copy, fs::copy_options::recursive);
    SetConcurrency(copy, setting);
    return copy;
  }

  // Replaces the setting; "" removes it.
  static void SetConcurrency(const fs::path& data, const std::string& setting) {
    std::string settings;
    {
      std::ifstream in(data / "notes.ini");
      for (std::string line; std::getline(in, line);)
        if (!line.starts_with("HarvestConcurrency=")) settings += line + "\n";
    }
    if (!setting.empty()) settings += "HarvestConcurrency=" + setting + "\n";
    std::ofstream(data / "notes.ini", std::ios::trunc) << settings;
  }


  // The busy-time database as the admin tool decodes it: every document with
  // its NoteId and items, the entry lists decoded, as JSON and as text. The
  // text shows the items' values too; those of the time items are the
  // moment the document was written, the one thing that differs.
  std::string Decoded(const fs::path& data) const {
    const ChildOutcome json = Nsfutil(data, {"busytime", "show", "--json"});
    EXPECT_TRUE(json.Exited(0)) << Describe(json);
    const ChildOutcome text = Nsfutil(data, {"busytime", "show"});
    EXPECT_TRUE(text.Exited(0)) << Describe(text);
    static const std::regex time_item("( 0x0400  0x[0-9A-F]{4} +[0-9]+)  [^\n]*");
    return json.out + std::regex_replace(text.out, time_item, "$1  <time of the run>");
  }

  // The steady-clock times at which the server received a request for each
  // user since the last clear.
  std::map<int, std::vector<std::chrono::steady_clock::time_point>> Arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto arrivals = arrivals_;
    arrivals_.clear();
    return arrivals;
  }

  HarvestDirectory directory_{HARVEST_BINARY_DIR, "harvest_concurrency"};
  std::unique_ptr<HttpTestServer> server_;
  std::atomic<int> round_{0};
  std::mutex mutex_;
  std::map<int, std::vector<std::chrono::steady_clock::time_point>> arrivals_;
};

TEST_F(HarvestConcurrencyTest, DownloadsInFlightChangeNothingButTheWait) {
  struct Run {
    std::string setting;
    ChildOutcome outcome;
    std::string decoded;
    std::map<int, std::vector<std::chrono::steady_clock::time_point>> arrivals;
  };
  // "" runs with the default, 8 in flight; 256 is more than there are users.
  std::vector<Run> runs(3);
  runs[0].setting = "1";
  runs[2].setting = "256";
  for (Run& run : runs) {
    const fs::path data = CopyTemplate("run-" + (run.setting.empty() ? "default" : run.setting),
                                       run.setting);
    Arrivals();
    run.outcome = HarvestWithShortIdleLimit(data);
    run.arrivals = Arrivals();
    run.decoded = Decoded(data);
    const ChildOutcome check = Nsfutil(data, {"check"});
    EXPECT_TRUE(check.Exited(0)) << run.setting << "\n" << Describe(check);
  }

  // The sequential run is the reference; it did what the users' servers
  // called for.
  const ChildOutcome& one = runs[0].outcome;
  ASSERT_TRUE(one.Exited(0)) << Describe(one);
  EXPECT_EQ(one.err, "");
  const std::vector<std::string> lines = Lines(one.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Found " + std::to_string(kUsers) + " calendar profiles");
  EXPECT_EQ(lines[1], "Loading Calendar Profile for " + UserAddress(1) + " (" + ProfileUrl(1) + ")");
  EXPECT_EQ(lines[2], "Populating " + UserAddress(1) + "'s busy time data");
  int populated = 0, skipped = 0, warned = 0;
  for (const std::string& line : lines) {
    populated += line.starts_with("Populating ");
    skipped += line == "ERR -- Failed to read user's calendar info. User is skipped.";
    warned += line.starts_with("WARN -- ");
  }
  // All but the 404, the 500, the web page and the hung server.
  EXPECT_EQ(populated, kUsers - 4) << one.out;
  EXPECT_EQ(skipped, 4) << one.out;
  EXPECT_EQ(warned, 1) << one.out;  // the user with two documents
  EXPECT_NE(one.out.find("answered with HTTP status 404"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("answered with HTTP status 500"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Error 28 has occurred."), std::string::npos) << one.out;
  EXPECT_NE(runs[0].decoded.find(UserAddress(kNoDocument)), std::string::npos);

  // With one download at a time nobody's request goes out before user 1's
  // late answer came in.
  ASSERT_EQ(runs[0].arrivals[1].size(), 1u);
  ASSERT_EQ(runs[0].arrivals[2].size(), 1u);
  EXPECT_GE(runs[0].arrivals[2][0] - runs[0].arrivals[1][0], kSlowDelay);

  for (std::size_t i = 1; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE("HarvestConcurrency=" + run.setting);
    EXPECT_EQ(run.outcome.exit_code, one.exit_code);
    EXPECT_EQ(run.outcome.signal, 0);
    EXPECT_EQ(run.outcome.out, one.out);
    EXPECT_EQ(run.outcome.err, one.err);
    EXPECT_EQ(run.decoded, runs[0].decoded);
    // Users 2 to 8 were asked for, and answered at once, while user 1's
    // answer was still held back: their texts arrived before user 1's.
    auto arrivals = run.arrivals;
    ASSERT_EQ(arrivals[1].size(), 1u);
    for (int user = 2; user <= 8; ++user) {
      ASSERT_EQ(arrivals[user].size(), BehaviourOf(user) == Behaviour::kRedirect ? 2u : 1u)
          << UserAddress(user);
      EXPECT_LT(arrivals[user].back() - arrivals[1][0], kSlowDelay) << UserAddress(user);
    }
    // Nobody waited for the hung server: every user behind it was asked for
    // long before its idle limit ran out.
    for (int user = kHungUser + 1; user <= kUsers; ++user) {
      ASSERT_FALSE(arrivals[user].empty()) << UserAddress(user);
      EXPECT_LT(arrivals[user].back() - arrivals[kHungUser][0], kSlowDelay * 2) << UserAddress(user);
    }
  }
}

TEST_F(HarvestConcurrencyTest, RefusesASettingOutOfRangeAndTouchesNothing) {
  struct Refused {
    std::string name, value, range;
    std::string line = "";  // the whole first line, where it is not about a range
  };
  const std::vector<Refused> cases = {
      {"HarvestConcurrency", "0", "1 to 256"},
      {"HarvestConcurrency", "257", "1 to 256"},
      {"HarvestConcurrency", "abc", "1 to 256"},
      {"HarvestConcurrency", "-1", "1 to 256"},
      {"HarvestConcurrency", "8x", "1 to 256"},
      {"HarvestAheadBytes", "17179869185", "0 to 17179869184"},
      {"HarvestAheadBytes", "64M", "0 to 17179869184"},
      {"HarvestHostConnections", "0", "1 to 256"},
      {"HarvestProxy", "ftp://proxy.example:21", "",
       "ERR -- The setting HarvestProxy is not a usable proxy URL: the scheme \"ftp\" is not "
       "http, https, socks4, socks4a, socks5 or socks5h."},
      {"HarvestProxy", "http://user:secret@proxy.example:3128/fb", "",
       "ERR -- The setting HarvestProxy is not a usable proxy URL: a proxy URL has no path, "
       "query or fragment."},
      {"HarvestProxy", "http://:3128", "",
       "ERR -- The setting HarvestProxy is not a usable proxy URL: it names no host."},
      {"HarvestCAFile", "/nonexistent/ca.pem", "",
       "ERR -- The setting HarvestCAFile names /nonexistent/ca.pem, which cannot be used: No "
       "such file or directory."},
      {"HarvestCAFile", "/dev/null", "",
       "ERR -- The setting HarvestCAFile names /dev/null, which cannot be used: it holds no PEM "
       "certificate."},
      // Cut to a buffer, it would name another file.
      {"HarvestCAFile", "/" + std::string(4095, 'c'), "",
       "ERR -- The setting HarvestCAFile is longer than 4095 characters."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Refused& setting = cases[i];
    SCOPED_TRACE(setting.name + "=" + setting.value);
    const fs::path data = CopyTemplate("refused-" + std::to_string(i), "");
    std::ofstream(data / "notes.ini", std::ios::app) << setting.name << "=" << setting.value
                                                      << "\n";
    const auto before = Snapshot(data);
    Arrivals();
    const ChildOutcome run = Harvest(data);
    EXPECT_TRUE(run.Exited(255)) << Describe(run);  // -1 from main
    const std::string line = !setting.line.empty()
                                 ? setting.line
                                 : "ERR -- The setting " + setting.name +
                                       " must be a whole number from " + setting.range +
                                       ", not \"" + setting.value + "\".";
    EXPECT_EQ(run.out, line + "\n\nProgram completed unsuccessfully.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Arrivals().empty()) << "a server was contacted";
    EXPECT_TRUE(Snapshot(data) == before) << "the data directory changed";
  }
}

}  // namespace
