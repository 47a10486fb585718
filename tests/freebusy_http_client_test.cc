// The free/busy download against a loopback server the test starts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "freebusy/http_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_fixture.h"
#include "tests/support/short_fetch_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

using test_support::ShortFetchLimits;

HttpReply Body(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  return reply;
}

HttpReply Redirect(int status, std::string location) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// A loopback port that nothing listens on: bound once, then closed.
int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

int LineCount(const std::string& messages) {
  int lines = 0;
  for (char c : messages) lines += c == '\n';
  return lines;
}

class HttpClientTest : public test_support::LoopbackTest {
 protected:
  // Asserts one failed download with exactly one "ERR -- " line that holds `words`.
  void ExpectFailure(const Download& download, const std::string& words) {
    EXPECT_EQ(download.result, -1);
    EXPECT_EQ(download.body, "");
    EXPECT_EQ(download.messages.rfind("ERR -- ", 0), 0u) << download.messages;
    EXPECT_EQ(LineCount(download.messages), 1) << download.messages;
    EXPECT_NE(download.messages.find(words), std::string::npos) << download.messages;
  }

  HttpClient client_{ShortFetchLimits()};
};

// --- Bodies that arrive whole -------------------------------------------------

struct BodyCase {
  const char* name;
  HttpReply reply;
};

TEST_F(HttpClientTest, DeliversEveryBodyShapeWhole) {
  HttpReply chunked = Body("BEGIN:VCALENDAR\r\nFREEBUSY:x\r\nEND:VCALENDAR\r\n");
  chunked.chunked = true;
  chunked.chunk_sizes = {3, 1, 7, 2};
  chunked.chunk_pause = Milliseconds(20);
  HttpReply one_chunk = Body("one chunk");
  one_chunk.chunked = true;
  HttpReply until_close = Body("ends when the server closes");
  until_close.content_length = false;
  HttpReply empty_chunked = Body("");
  empty_chunked.chunked = true;
  HttpReply no_content;
  no_content.status = 204;
  const std::vector<BodyCase> cases = {
      {"content-length", Body("plain body")},
      {"chunks in order", chunked},
      {"one chunk", one_chunk},
      {"close-delimited", until_close},
      {"empty", Body("")},
      {"empty chunked", empty_chunked},
      {"204", no_content},
  };
  for (const BodyCase& test : cases) {
    SCOPED_TRACE(test.name);
    server_.Reply("/fb", test.reply);
    Download download = client_.Get(server_.Url("/fb").c_str());
    EXPECT_EQ(download.result, 1);
    EXPECT_EQ(download.body, test.reply.body);
    EXPECT_EQ(download.messages, "");
  }
}

TEST_F(HttpClientTest, FetchUrlAppendsBehindExistingTextAndLeavesItOnFailure) {
  server_.Reply("/fb", Body("BODY"));
  std::string freetimedata = "before|";
  testing::internal::CaptureStdout();
  EXPECT_EQ(client_.FetchUrl(freetimedata, server_.Url("/fb").c_str()), 1);
  EXPECT_EQ(client_.FetchUrl(freetimedata, server_.Url("/missing").c_str()), -1);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(freetimedata, "before|BODY");
  EXPECT_EQ(printed,
            "ERR -- The server at " + HostInMessages() + " answered with HTTP status 404\n");
}

// --- Failed downloads: never a partial success ---------------------------------

struct FailureCase {
  const char* name;
  HttpReply reply;
  const char* words;
};

TEST_F(HttpClientTest, EveryBrokenDownloadFailsWithOneLine) {
  const std::string big(1'500, 'b');
  const std::string with_zero("BEGIN\0END", 9);
  HttpReply status_500 = Body("error page");
  status_500.status = 500;
  HttpReply closed = Body(std::string(200, 'c'));
  closed.close_after = 50;
  HttpReply closed_chunked = closed;
  closed_chunked.chunked = true;
  closed_chunked.chunk_sizes = {20, 20, 20};
  HttpReply big_chunked = Body(big);
  big_chunked.chunked = true;
  big_chunked.chunk_sizes = {400, 400, 400};
  HttpReply big_until_close = Body(big);
  big_until_close.content_length = false;
  HttpReply zero_late = Body("FREEBUSY:" + with_zero);
  zero_late.chunked = true;
  zero_late.chunk_sizes = {9};  // the zero byte comes in the second chunk
  zero_late.chunk_pause = Milliseconds(20);
  HttpReply trickled = Body(std::string(100, 't'));
  trickled.trickle = Milliseconds(400);  // alive, yet slower than the overall limit
  HttpReply endless;
  endless.endless_headers = true;
  const std::vector<FailureCase> cases = {
      {"404",
       [] {
         HttpReply r;
         r.status = 404;
         return r;
       }(),
       "answered with HTTP status 404"},
      {"500 with a body", status_500, "answered with HTTP status 500"},
      {"closed half-way", closed, "failed: "},
      {"closed half-way, chunked", closed_chunked, "failed: "},
      {"over the cap, with length", Body(big), "is larger than 1000 bytes"},
      {"over the cap, chunked", big_chunked, "is larger than 1000 bytes"},
      {"over the cap, until close", big_until_close, "is larger than 1000 bytes"},
      {"zero byte", Body(with_zero), "contains a zero byte"},
      {"zero byte in a later chunk", zero_late, "contains a zero byte"},
      {"trickles past the overall limit", trickled, "failed: "},
      {"endless headers", endless, "header lines"},
      {"redirect without Location",
       [] {
         HttpReply r;
         r.status = 302;
         return r;
       }(),
       "HTTP status 302 and no usable Location"},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.name);
    server_.Reply("/fb", test.reply);
    Clock::time_point start = Clock::now();
    Download download = client_.Get(server_.Url("/fb").c_str());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    ExpectFailure(download, test.words);
    EXPECT_NE(download.messages.find(HostInMessages()), std::string::npos) << download.messages;
  }
}

TEST_F(HttpClientTest, NoResponseKeepsTheHistoricFirstLine) {
  HttpReply silent;
  silent.never_answer = true;
  server_.Reply("/silent", silent);
  const int closed_port = UnusedPort();
  const std::string refused_host = "127.0.0.1:" + std::to_string(closed_port);
  struct {
    std::string url, first_line, host;
  } cases[] = {
      {"http://" + refused_host + "/fb", "Error 7 has occurred.\n", "\"" + refused_host + "\""},
      {server_.Url("/silent"), "Error 28 has occurred.\n", HostInMessages()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.url);
    Download download = client_.Get(test.url.c_str());
    EXPECT_EQ(download.result, -1);
    EXPECT_EQ(download.messages.rfind(test.first_line, 0), 0u) << download.messages;
    EXPECT_EQ(LineCount(download.messages), 2) << download.messages;
    EXPECT_NE(download.messages.find("ERR -- No response from " + test.host + ": "),
              std::string::npos)
        << download.messages;
  }
}

// --- Redirects ----------------------------------------------------------------

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  for (int i = 0; i < 11; ++i)
    server_.Reply("/r" + std::to_string(i), Redirect(302, "/r" + std::to_string(i + 1)));
  server_.Reply("/r11", Body("arrived"));
  Download ten = client_.Get(server_.Url("/r1").c_str());
  EXPECT_EQ(ten.result, 1) << ten.messages;
  EXPECT_EQ(ten.body, "arrived");
  ExpectFailure(client_.Get(server_.Url("/r0").c_str()), "after 10 redirects");

  server_.Reply("/loop", Redirect(301, server_.Url("/loop")));
  std::size_t before = server_.Requests().size();
  ExpectFailure(client_.Get(server_.Url("/loop").c_str()), "after 10 redirects");
  EXPECT_EQ(server_.Requests().size() - before, 11u);
}

TEST_F(HttpClientTest, RefusesRedirectsToOtherSchemes) {
  for (const char* location : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(location);
    server_.Reply("/away", Redirect(302, location));
    ExpectFailure(client_.Get(server_.Url("/away").c_str()), "redirected to a refused URL");
  }
}

TEST_F(HttpClientTest, CredentialsFollowOnlyToTheSameOrigin) {
  HttpTestServer other;
  ASSERT_TRUE(other.ok());
  other.Reply("/fb", Body("other"));
  server_.Reply("/fb", Body("same"));
  server_.Reply("/relative", Redirect(302, "/fb"));
  server_.Reply("/absolute", Redirect(302, server_.Url("/fb")));
  server_.Reply("/elsewhere", Redirect(302, other.Url("/fb")));
  const std::string base = "http://alice:pa%3Ass@127.0.0.1:" + std::to_string(server_.port());
  for (const char* path : {"/relative", "/absolute", "/elsewhere"}) {
    Download download = client_.Get((base + path).c_str());
    EXPECT_EQ(download.result, 1) << path << download.messages;
  }
  for (const HttpRequestRecord& request : server_.Requests())
    EXPECT_EQ(request.Header("Authorization"), "Basic YWxpY2U6cGE6c3M=") << request.target;
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].Header("Authorization"), std::nullopt);
}

// --- The URL ------------------------------------------------------------------

TEST_F(HttpClientTest, RefusedUrlsNeverReachTheServer) {
  const std::string authority = "127.0.0.1:" + std::to_string(server_.port());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "it is empty"},
      {"ftp://" + authority + "/fb", "the scheme \"ftp\" is not http or https"},
      {"file:///etc/passwd", "the scheme \"file\" is not http or https"},
      {"gopher://" + authority + "/", "the scheme \"gopher\" is not http or https"},
      {"http:///fb", "it names no host"},
      {"///fb", "it names no host"},
      {"http:/" + authority + "/fb", "it names no host"},
      {"http://:80/fb", "it names no host"},
      {"http://" + authority + "/a b", "it contains a space or a control character"},
      {"http://" + authority + "/fb\r\nX-Injected: 1",
       "it contains a space or a control character"},
      {"http://" + authority + "/fb\n", "it contains a space or a control character"},
      {"http://" + authority + "/fb\t", "it contains a space or a control character"},
      {"http://127.0.0.1:99999/fb", "it cannot be read"},
  };
  for (const auto& [url, reason] : cases) {
    SCOPED_TRACE(url);
    ExpectFailure(client_.Get(url.c_str()), "ERR -- The free/busy URL is refused: " + reason);
  }
  ExpectFailure(client_.Get(nullptr), "it is empty");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientTest, SendsPathQueryAgentAndPortAsWritten) {
  HttpTestServer other;
  ASSERT_TRUE(other.ok());
  server_.Reply("/a/../b/./c", Body("here"));
  other.Reply("/a/../b/./c", Body("there"));
  const std::string path = "/a/../b/./c?user=x%40y&a=1";
  const std::string authority = "127.0.0.1:" + std::to_string(server_.port());
  for (const std::string& url : {"http://" + authority + path, "HTTP://" + authority + path,
                                 "//" + authority + path, authority + path}) {
    SCOPED_TRACE(url);
    Download download = client_.Get(url.c_str());
    EXPECT_EQ(download.result, 1) << download.messages;
    EXPECT_EQ(download.body, "here");
  }
  EXPECT_EQ(client_.Get(other.Url(path).c_str()).body, "there");  // the port picks the server
  ASSERT_EQ(server_.Requests().size(), 4u);
  for (const HttpRequestRecord& request : server_.Requests()) {
    EXPECT_EQ(request.request_line, "GET " + path + " HTTP/1.1");
    EXPECT_EQ(request.Header("User-Agent"), "WinHTTP Example/1.0");
    EXPECT_EQ(request.Header("Accept-Encoding"), std::nullopt);
  }
}

TEST_F(HttpClientTest, HttpsSpeaksTlsOnTheWrittenPort) {
  // The plain server closes on a TLS handshake: nothing went out in clear.
  Download download =
      client_.Get(("https://127.0.0.1:" + std::to_string(server_.port()) + "/fb").c_str());
  EXPECT_EQ(download.result, -1);
  EXPECT_EQ(download.messages.rfind("Error 35 has occurred.\n", 0), 0u) << download.messages;
  EXPECT_EQ(server_.Connections(), 1);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientTest, NeverPrintsThePassword) {
  const std::string secret = "Sup3rS3cret";
  const int closed_port = UnusedPort();
  for (const std::string& url :
       {"http://alice:" + secret + "@127.0.0.1:" + std::to_string(server_.port()) + "/missing",
        "http://alice:" + secret + "@127.0.0.1:" + std::to_string(closed_port) + "/fb"}) {
    Download download = client_.Get(url.c_str());
    EXPECT_EQ(download.result, -1);
    EXPECT_EQ(download.messages.find(secret), std::string::npos) << download.messages;
    EXPECT_EQ(download.messages.find("alice"), std::string::npos) << download.messages;
  }
}

TEST_F(HttpClientTest, ReusesOneConnectionForTheSameServer) {
  server_.Reply("/one", Body("1"));
  server_.Reply("/two", Body("2"));
  EXPECT_EQ(client_.Get(server_.Url("/one").c_str()).body, "1");
  EXPECT_EQ(client_.Get(server_.Url("/missing").c_str()).result, -1);
  EXPECT_EQ(client_.Get(server_.Url("/two").c_str()).body, "2");
  EXPECT_EQ(server_.Connections(), 1);
  EXPECT_EQ(server_.Requests().size(), 3u);
}

}  // namespace
