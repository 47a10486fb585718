// The built programs with what an administrator or a server may get wrong:
// a profile URL that holds a password, and free/busy texts that a server
// cut short. The programs run as processes against a loopback server.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/http_test_server.h"
#include "tests/support/loopback_fixture.h"
#include "tests/support/table_text_source.h"

namespace {

using test_support::ChildOutcome;
using test_support::Describe;

const std::string kText = test_support::FreeBusyText(
    {"20250102T090000Z/PT1H", "20250103T090000Z/PT1H", "20250104T090000Z/PT1H",
     "20250105T090000Z/PT1H", "20250106T090000Z/PT1H"});
// Where the third period begins.
const std::size_t kThird = kText.find("FREEBUSY:20250104");

HttpReply Raw(std::string bytes) {
  HttpReply reply;
  reply.raw = std::move(bytes);
  return reply;
}

// The whole text, its body ended by closing the connection (HTTP/1.0).
HttpReply UntilClose(std::size_t length) {
  return Raw("HTTP/1.0 200 OK\r\nContent-Type: text/calendar\r\n\r\n" + kText.substr(0, length));
}

// The whole text, but a Content-Length that ends the body `length` bytes in.
HttpReply ShortLength(std::size_t length) {
  return Raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
             "\r\nConnection: close\r\n\r\n" + kText);
}

class UntrustedTextTest : public test_support::HarvestProcessTest {
 protected:
  UntrustedTextTest() : HarvestProcessTest("untrusted_text") {}

  std::map<std::string, int> EntriesByUser() const {
    std::map<std::string, int> entries;
    std::string error;
    for (const auto& row : dir_.ListBusytime(&error)) entries[row.name] = row.entries;
    EXPECT_EQ(error, "");
    return entries;
  }
};

TEST_F(UntrustedTextTest, APasswordInAProfileUrlIsNeverPrinted) {
  server_.Reply("/fb", UntilClose(kText.size()));
  const std::string url = "http://bob:s3cret@127.0.0.1:" + std::to_string(server_.port()) + "/fb";
  const std::string shown = "http://bob:***@127.0.0.1:" + std::to_string(server_.port()) + "/fb";
  ASSERT_TRUE(dir_.ImportProfiles({{"bob@example.com", url}}).Exited(0));

  const ChildOutcome run = dir_.Harvest();
  ASSERT_TRUE(run.Exited(0)) << Describe(run);
  EXPECT_NE(run.out.find("Loading Calendar Profile for bob@example.com (" + shown + ")\n"),
            std::string::npos)
      << run.out;
  const ChildOutcome list = dir_.Nsfutil({"profile", "list"});
  EXPECT_EQ(list.out, "bob@example.com\t" + shown + "\n");
  for (const ChildOutcome* outcome : {&run, &list}) {
    EXPECT_EQ(outcome->out.find("s3cret"), std::string::npos) << outcome->out;
    EXPECT_EQ(outcome->err.find("s3cret"), std::string::npos) << outcome->err;
  }
  // The stored URL is unchanged: the server got the password.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Header("Authorization"), "Basic Ym9iOnMzY3JldA==");
  EXPECT_EQ(EntriesByUser()["bob@example.com"], 5);
}

// A text cut short reaches the reader as a shorter text; read, it would
// replace five periods with two, or with none where a half line is skipped.
TEST_F(UntrustedTextTest, ATextCutShortLeavesTheOldDocument) {
  const std::vector<std::pair<std::string, HttpReply>> kCut = {
      {"/close", UntilClose(kThird)},               // two whole periods, then closed
      {"/length", ShortLength(kThird + 20)},        // ends in the third period
      {"/end-line", UntilClose(kText.size() - 6)},  // ends in END:VCALENDAR
  };
  std::vector<std::pair<std::string, std::string>> profiles;
  for (const auto& [path, reply] : kCut) {
    server_.Reply(path, UntilClose(kText.size()));
    profiles.emplace_back("user" + path.substr(1) + "@example.com", server_.Url(path));
  }
  ASSERT_TRUE(dir_.ImportProfiles(profiles).Exited(0));
  ChildOutcome run = dir_.Harvest();
  ASSERT_TRUE(run.Exited(0)) << Describe(run);
  const std::map<std::string, int> whole = EntriesByUser();
  for (const auto& [address, url] : profiles) EXPECT_EQ(whole.at(address), 5) << address;

  for (const auto& [path, reply] : kCut) server_.Reply(path, reply);
  run = dir_.Harvest();
  ASSERT_TRUE(run.Exited(0)) << Describe(run);
  for (const auto& [address, url] : profiles) {
    EXPECT_NE(run.out.find("Loading Calendar Profile for " + address + " (" + url +
                           ")\n"
                           "ERR -- The free/busy text ends before its calendar does; it may have "
                           "been cut short.\n"
                           "ERR -- Failed to read user's calendar info. User is skipped.\n\n"),
              std::string::npos)
        << run.out;
  }
  EXPECT_EQ(EntriesByUser(), whole);
}

}  // namespace
