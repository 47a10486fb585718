// The shared ASCII helpers and the URL mask: what the console may show of
// bytes nobody here chose, and of a profile URL's password.
#include <gtest/gtest.h>

#include <string>

#include "base/ascii.h"
#include "base/masked_url.h"

namespace {

TEST(BaseTextTest, EscapesEveryByteThatIsNotPrintableAscii) {
  EXPECT_EQ(EscapeUntrusted(" az~"), " az~");
  EXPECT_EQ(EscapeUntrusted(std::string("\0\x1B[2J\x7F\x80\x9B\xFF", 9)),
            "\\x00\\x1B[2J\\x7F\\x80\\x9B\\xFF");
  EXPECT_EQ(EscapeUntrusted("\"\\"), "\\\"\\\\");  // an escape cannot be forged
  EXPECT_EQ(EscapeUntrusted("\xC3\xA9"), "\\xC3\\xA9");
}

// Only ASCII letters fold, as the views compare their keys, and bytes above
// 0x7F order after every ASCII byte.
TEST(BaseTextTest, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualsIgnoreCase("Alice@X.org", "aLICE@x.ORG"));
  EXPECT_FALSE(EqualsIgnoreCase("\xC4", "\xE4"));  // Latin-1 A and a umlaut
  EXPECT_LT(CompareIgnoreCase("_", "a"), 0);       // 'A' folds down, past '_'
  EXPECT_LT(CompareIgnoreCase("z", "\xE4"), 0);
  EXPECT_LT(CompareIgnoreCase("ab", "ABC"), 0);
  EXPECT_EQ(LowerAscii("MiXeD-\xC4"), "mixed-\xC4");
}

TEST(BaseTextTest, MasksThePasswordOfAUrlAndNothingElse) {
  const struct {
    const char* url;
    const char* shown;
  } kCases[] = {
      {"http://bob:s3cret@host:8080/fb?u=1#x", "http://bob:***@host:8080/fb?u=1#x"},
      {"HTTPS://bob:pw@host/fb", "HTTPS://bob:***@host/fb"},
      {"bob:s3cret@host/fb", "bob:***@host/fb"},          // no scheme: http
      {"//bob:s3cret@host/fb", "//bob:***@host/fb"},
      {"http://bob:p@ss:w@rd@host/", "http://bob:***@host/"},  // unencoded '@'
      {"http://:pw@host/", "http://:***@host/"},
      {"http://bob:@host/", "http://bob:***@host/"},
      {"http://bob@host/fb", "http://bob@host/fb"},       // a user name alone is no secret
      {"http://host:81/fb/a:b@x.org", "http://host:81/fb/a:b@x.org"},  // '@' in the path
      {"host:81/fb?to=a:b@x", "host:81/fb?to=a:b@x"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(MaskUrlPassword(c.url), c.shown) << c.url;
}

}  // namespace
