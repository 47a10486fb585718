// Published calendars end to end: a real CalDAV server (Debian's radicale)
// on loopback holds a calendar of recurring events with overrides in
// several zones; busytime-harvest reads its collection URL with the user's
// credentials and the document it writes must hold the busy times worked
// out by hand. The events lie in March 2036, inside the widest window
// (3660 days) of any run before then. Skipped when radicale is not
// installed. Also here: the two calendar settings refused at start.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harvest_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOutcome;
using test_support::Describe;
using test_support::HarvestDirectory;

constexpr char kRadicale[] = "/usr/bin/radicale";

// A port that was free a moment ago.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(address.sin_port);
}

// One request with the user's credentials; returns the HTTP status, 0 when
// there was no answer.
long Request(const std::string& method, const std::string& url, const std::string& body = "") {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_USERPWD, "alice:secret");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/calendar; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t count, void*) { return size * count; });
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

std::string Calendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

std::string Event(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Private matter\r\n" +
         lines + "END:VEVENT\r\n";
}

void SetSettings(const fs::path& ini, const std::string& lines) {
  std::ofstream(ini, std::ios::app) << lines;
}

TEST(CalendarRadicaleTest, HarvestsACalDavCollectionWithOverridesAndZones) {
  if (access(kRadicale, X_OK) != 0) GTEST_SKIP() << "radicale is not installed";
  HarvestDirectory directory(HARVEST_BINARY_DIR, "calendar_radicale");
  ASSERT_TRUE(directory.ok());
  const fs::path root = directory.Root();
  const int port = FreePort();
  ASSERT_NE(port, 0);
  std::ofstream(root / "users") << "alice:secret\n";
  std::ofstream(root / "radicale.conf")
      << "[server]\nhosts = 127.0.0.1:" << port << "\n[auth]\ntype = htpasswd\n"
      << "htpasswd_filename = " << (root / "users").string() << "\nhtpasswd_encryption = plain\n"
      << "[storage]\nfilesystem_folder = " << (root / "storage").string()
      << "\n[logging]\nlevel = warning\n";
  test_support::TimedChild server;
  ASSERT_TRUE(server.Start(kRadicale, {"-C", (root / "radicale.conf").string()}, root, "radicale"));
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/alice/work/";
  long made = 0;
  for (int attempt = 0; attempt < 100 && made == 0; ++attempt) {
    made = Request("MKCALENDAR", base);
    if (made == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(made, 201) << "radicale did not make the calendar";

  // Weekly Mondays 09:00-10:00 Berlin from 2036-03-17, the second moved to
  // Tuesday 14:00, the fourth excluded; summer time begins 2036-03-30.
  ASSERT_EQ(Request("PUT", base + "weekly.ics", Calendar(
      Event("weekly", "DTSTART;TZID=Europe/Berlin:20360317T090000\r\n"
                      "DTEND;TZID=Europe/Berlin:20360317T100000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                      "EXDATE;TZID=Europe/Berlin:20360407T090000\r\n") +
      Event("weekly", "RECURRENCE-ID;TZID=Europe/Berlin:20360324T090000\r\n"
                      "DTSTART;TZID=Europe/Berlin:20360325T140000\r\n"
                      "DTEND;TZID=Europe/Berlin:20360325T150000\r\n"))), 201);
  // Daily 09:00 New York for three days from Friday 2036-03-07, the
  // Saturday cancelled; summer time begins Sunday 2036-03-09.
  ASSERT_EQ(Request("PUT", base + "daily.ics", Calendar(
      Event("daily", "DTSTART;TZID=America/New_York:20360307T090000\r\nDURATION:PT30M\r\n"
                     "RRULE:FREQ=DAILY;COUNT=3\r\n") +
      Event("daily", "RECURRENCE-ID;TZID=America/New_York:20360308T090000\r\n"
                     "DTSTART;TZID=America/New_York:20360308T090000\r\nDURATION:PT30M\r\n"
                     "STATUS:CANCELLED\r\n"))), 201);
  // All day on 2036-04-01 in the run's zone, Asia/Tokyo (UTC+9); a
  // transparent event beside it is no busy time.
  ASSERT_EQ(Request("PUT", base + "day.ics", Calendar(
      Event("day", "DTSTART;VALUE=DATE:20360401\r\nDTEND;VALUE=DATE:20360402\r\n"))), 201);
  ASSERT_EQ(Request("PUT", base + "free.ics", Calendar(
      Event("free", "DTSTART:20360402T100000Z\r\nDTEND:20360402T110000Z\r\n"
                    "TRANSP:TRANSPARENT\r\n"))), 201);

  ASSERT_TRUE(directory.Init().Exited(0));
  const std::string url = "http://alice:secret@127.0.0.1:" + std::to_string(port) + "/alice/work/";
  ASSERT_TRUE(directory.ImportProfiles({{"alice@example.com", url}}).Exited(0));
  SetSettings(directory.Ini(), "HarvestWindowDays=3660\nHarvestTimeZone=Asia/Tokyo\n");
  const ChildOutcome run = directory.Harvest(std::chrono::seconds(60));
  ASSERT_TRUE(run.Exited(0)) << Describe(run);
  EXPECT_NE(run.out.find("Populating alice@example.com's busy time data"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Private"), std::string::npos) << run.out;

  const ChildOutcome shown = directory.Nsfutil({"busytime", "show", "alice@example.com"});
  ASSERT_TRUE(shown.Exited(0)) << Describe(shown);
  std::string periods;
  for (std::size_t at = shown.out.find("2036-"); at != std::string::npos;
       at = shown.out.find("2036-", shown.out.find('\n', at))) {
    periods += shown.out.substr(at, shown.out.find('\n', at) - at) + "\n";
  }
  // Each entry is in both lists; the first list's lines are enough.
  EXPECT_EQ(periods.substr(0, periods.size() / 2),
            "2036-03-07T14:00:00Z  2036-03-07T14:30:00Z\n"
            "2036-03-09T13:00:00Z  2036-03-09T13:30:00Z\n"
            "2036-03-17T08:00:00Z  2036-03-17T09:00:00Z\n"
            "2036-03-25T13:00:00Z  2036-03-25T14:00:00Z\n"
            "2036-03-31T07:00:00Z  2036-03-31T08:00:00Z\n"
            "2036-03-31T15:00:00Z  2036-04-01T15:00:00Z\n")
      << shown.out;
}

TEST(CalendarRadicaleTest, RefusesCalendarSettingsOutOfRangeAtStart) {
  HarvestDirectory directory(HARVEST_BINARY_DIR, "calendar_settings");
  ASSERT_TRUE(directory.ok());
  ASSERT_TRUE(directory.Init().Exited(0));
  ASSERT_TRUE(directory.ImportProfiles({{"bob@example.com", "http://127.0.0.1:9/fb"}}).Exited(0));
  const std::string kUnsuccessful = "\nProgram completed unsuccessfully.\n";
  const struct {
    const char* setting;
    std::string out;
  } kCases[] = {
      {"HarvestWindowDays=0", "ERR -- The setting HarvestWindowDays must be a whole number from 1 "
                              "to 3660, not \"0\".\n"},
      {"HarvestWindowDays=3661", "ERR -- The setting HarvestWindowDays must be a whole number "
                                 "from 1 to 3660, not \"3661\".\n"},
      {"HarvestTimeZone=Mars/Olympus", "ERR -- The setting HarvestTimeZone must name a zone of "
                                       "the system's time zone database, such as Europe/Berlin "
                                       "or UTC, not \"Mars/Olympus\".\n"},
  };
  const std::string ini = [&] {
    std::ifstream in(directory.Ini());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  for (const auto& c : kCases) {
    std::ofstream(directory.Ini(), std::ios::trunc) << ini << c.setting << "\n";
    const ChildOutcome run = directory.Harvest(std::chrono::seconds(30));
    EXPECT_TRUE(run.Exited(255)) << c.setting << "\n" << Describe(run);
    EXPECT_EQ(run.out, c.out + kUnsuccessful) << c.setting;
    std::string error;
    EXPECT_TRUE(directory.ListBusytime(&error).empty()) << c.setting << error;
  }
}

}  // namespace
