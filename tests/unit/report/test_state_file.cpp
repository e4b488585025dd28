#include "report/state_file.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "test_support.hpp"

namespace {

using test_support::FailsWith;
using test_support::ReadFile;
using test_support::Succeeds;
using test_support::TempDir;
using test_support::WriteFile;

constexpr Instant kWhen{1705312859, 5};
constexpr std::string_view kHeader = "# ghfeed state 1\n";
constexpr std::size_t npos = std::string_view::npos;

// The lines that a ghfeed without the hashed form of long keys takes: its grammar, written out
// apart from the reader under test (one pass, field by field), so that a file this one writes
// stays readable by it.
bool olderReaderTakes(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\n' || c == '\r') {
      return false;
    } else if (c == '\\') {
      if (i + 1 == line.size() || std::string_view("\\tnr").find(line[i + 1]) == npos) {
        return false;
      }
      fields.back() += line.substr(i++, 2);
    } else {
      fields.back() += c;
    }
  }
  const auto digits = [](std::string_view text, std::size_t least, std::size_t most) {
    return text.size() >= least && text.size() <= most &&
           std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto instant = [&digits](std::string_view text) {
    if (text.starts_with('-')) {
      text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    return dot != npos && digits(text.substr(0, dot), 1, 18) && digits(text.substr(dot + 1), 9, 9);
  };
  if (fields.size() < 4 || fields[0].empty() || (fields[1] != "release" && fields[1] != "commit")) {
    return false;
  }
  return (fields.size() == 4 && fields[2] == "link" && !fields[3].empty()) ||
         (fields.size() == 5 && fields[2] == "entry" && instant(fields[4]));
}

std::vector<StateFeed> feeds(std::initializer_list<std::pair<const char *, const char *>> list) {
  std::vector<StateFeed> out;
  for (const auto &[address, run] : list) {
    out.push_back({address, run});
  }
  return out;
}

// The key of the release of `feed` at `link`.
std::string releaseKey(std::string_view feed, std::string_view link) {
  return StateKey(feed, "release", link, "", kWhen);
}

Result<StateFile> open(const std::string &path, std::string_view feed = "A",
                       std::string_view run = "release") {
  return StateFile::Open(path, std::vector<StateFeed>{{std::string(feed), std::string(run)}});
}

struct stat statOf(const std::string &path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info;
}

TEST(StateKey, NamesFeedRunAndLinkOrTitleAndInstant) {
  // With a link, the link alone identifies the entry: title and instant do not appear, so a later
  // change of either leaves the key the same.
  EXPECT_EQ(StateKey("https://h/r/releases.atom", "release", "https://h/r/tag/v1", "v1", kWhen),
            "https://h/r/releases.atom\trelease\tlink\thttps://h/r/tag/v1");
  // Without a link, title and instant take its place. Tab, backslash, line feed and carriage
  // return are escaped, since raw ones would break the fields or lines of the file.
  EXPECT_EQ(StateKey("F", "commit", "", "a\tb\\c\nd\re", kWhen),
            "F\tcommit\tentry\ta\\tb\\\\c\\nd\\re\t1705312859.000000005");
  // An empty title still keeps its field. Seconds and nanoseconds are written side by side, so -1
  // and 999999999 are not combined into one negative fraction.
  EXPECT_EQ(StateKey("F", "release", "", "", Instant{-1, 999999999}),
            "F\trelease\tentry\t\t-1.999999999");
}

TEST(StateKey, ALongKeyIsHashedNeverCut) {
  const std::string fits = std::string(4096 - std::string_view("F\trelease\tlink\t").size(), 'x');
  EXPECT_EQ(StateKey("F", "release", fits, "", kWhen), "F\trelease\tlink\t" + fits);

  const std::string long_link = "https://h/" + std::string(5000, 'x');
  const std::string key = StateKey("F", "release", long_link + "1", "", kWhen);
  EXPECT_EQ(key.size(), std::string_view("F\trelease\tentry\tsha256:\t-0.000000000").size() + 64);
  EXPECT_TRUE(key.starts_with("F\trelease\tentry\tsha256:")) << key;
  EXPECT_TRUE(key.ends_with("\t-0.000000000")) << key;
  // Entries that differ only past any cut stay apart, and the form is the same every time.
  EXPECT_NE(key, StateKey("F", "release", long_link + "2", "", kWhen));
  EXPECT_EQ(key, StateKey("F", "release", long_link + "1", "", kWhen));
  EXPECT_NE(StateKey("F", "release", "", std::string(5000, 't'), kWhen),
            StateKey("F", "release", "", std::string(5000, 't'), Instant{kWhen.seconds + 1, 5}));
  // A hashed key is never one that a real entry gives: no real instant reads "-0".
  EXPECT_NE(StateKey("F", "release", "", key.substr(16, 71), Instant{0, 0}), key);

  // An address too long to leave room for the hash is hashed too, and its keys fit.
  const std::string long_feed = "https://h/" + std::string(5000, 'f');
  const std::string feed_key = StateKey(long_feed, "commit", "L", "", kWhen);
  EXPECT_LE(feed_key.size(), 4096u);
  EXPECT_TRUE(feed_key.starts_with("sha256:")) << feed_key;
  EXPECT_TRUE(FeedLines(long_feed, "commit").Holds(feed_key, feed_key.find('\t')));
  EXPECT_FALSE(FeedLines(long_feed, "release").Holds(feed_key, feed_key.find('\t')));
  EXPECT_NE(feed_key, StateKey(long_feed + "g", "commit", "L", "", kWhen));

  for (const std::string &line : {key, feed_key}) {
    EXPECT_TRUE(olderReaderTakes(line)) << line;
  }
}

TEST(StateKeys, TakesExactlyTheLinesOfTheOlderGrammar) {
  // Files made of random pieces of key lines: the reader, with its shortcuts for the lines it
  // writes, takes a file exactly when every line is one the older grammar takes (a CR LF end
  // read as LF), and gives every line.
  const std::string_view pieces[] = {"\t",    "\\", "\r",  "\n",      "a",          "t",
                                     ".",     "0",  "-",   "release", "commit",     "link",
                                     "entry", "F",  "\\t", "\r\n",    "1.000000000"};
  std::mt19937 random(23);
  for (int round = 0; round < 20000; ++round) {
    std::string body;
    const int lines = 1 + static_cast<int>(random() % 3);
    for (int line = 0; line < lines; ++line) {
      const std::string_view starts[] = {"F\trelease\tlink\t", "F\tcommit\tentry\t", ""};
      body += starts[random() % 3];
      for (int piece = static_cast<int>(random() % 6); piece > 0; --piece) {
        body += pieces[random() % std::size(pieces)];
      }
      body += random() % 4 == 0 ? "\r\n" : "\n";
    }
    std::vector<std::string> expected;
    bool takes = true;
    for (std::size_t start = 0; start < body.size();) {
      std::size_t end = body.find('\n', start);
      if (end == std::string::npos) {
        takes = false;
        break;
      }
      std::string line = body.substr(start, end - start);
      if (line.ends_with('\r')) {
        line.pop_back();
      }
      takes = takes && olderReaderTakes(line);
      expected.push_back(line);
      start = end + 1;
    }
    SCOPED_TRACE(body);
    const std::string content = std::string(kHeader) + body;
    StateKeys keys(content, "st");
    std::vector<std::string> given;
    while (const std::optional<StateKeyLine> line = keys.Next()) {
      given.emplace_back(line->key);
      EXPECT_EQ(line->feed_size, line->key.find('\t'));
    }
    ASSERT_EQ(keys.Checked().has_value(), takes);
    if (takes) {
      EXPECT_EQ(given, expected);
    }
  }
}

TEST(StateFile, AMissingOrEmptyFileIsAnEmptyState) {
  TempDir dir;
  const std::string path = dir / "state";
  for (bool create : {false, true}) {
    if (create) {
      WriteFile(path, "");
    }
    Result<StateFile> state = open(path);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_FALSE(state->Seen(StateKey("A", "release", "L", "", kWhen)));
  }
}

TEST(StateFile, KeepsOtherFeedsAndReplacesTheFeedsRead) {
  TempDir dir;
  const std::string path = dir / "state";
  const std::string a1 = releaseKey("A", "a1");
  const std::string a2 = releaseKey("A", "a2");
  const std::string a_commit = StateKey("A", "commit", "c1", "", kWhen);
  const std::string b1 = StateKey("B", "release", "", "untitled\tlink", kWhen);
  // Another feed's lines as a hand may have left them: a duplicate, an address that only
  // starts like A's. They stay byte for byte.
  const std::string others = b1 + "\n" + a_commit + "\n" + b1 + "\n" + "AB\trelease\tlink\tx\n";
  WriteFile(path, std::string(kHeader) + a1 + "\n" + others);
  {
    Result<StateFile> state = open(path);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_TRUE(state->Seen(a1));
    EXPECT_FALSE(state->Seen(b1)) << "only the keys of the feeds opened are kept";
    EXPECT_FALSE(state->Seen(a2));
    state->Replace("A", "release", {a2, a2});
    EXPECT_TRUE(state->Seen(a1)) << "Seen answers for what was read";
    EXPECT_THAT(state->Save(), Succeeds());
  }
  // a1 left the feed and is forgotten; the other lines stay; a2 once, after them.
  EXPECT_EQ(ReadFile(path), std::string(kHeader) + others + a2 + "\n");
}

TEST(StateFile, WritesNothingWhenTheKeysAreTheSame) {
  TempDir dir;
  const std::string path = dir / "state";
  const std::string a1 = releaseKey("A", "a1");
  const std::string a2 = releaseKey("A", "a2");
  const std::string b1 = releaseKey("B", "b1");
  struct Case {
    const char *what;
    std::string content;
    std::vector<std::string> keys;
    bool rewritten;
  };
  const Case cases[] = {
      {"the same keys", std::string(kHeader) + a1 + "\n" + b1 + "\n" + a2 + "\n", {a1, a2}, false},
      {"in another order", std::string(kHeader) + a2 + "\n" + a1 + "\n", {a1, a2}, false},
      {"written with CR LF", "# ghfeed state 1\r\n" + a1 + "\r\n" + a2 + "\r\n", {a2, a1}, false},
      {"one key more", std::string(kHeader) + a1 + "\n", {a1, a2}, true},
      {"one key fewer", std::string(kHeader) + a1 + "\n" + a2 + "\n", {a2}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.content);
    const struct stat before = statOf(path);
    {
      Result<StateFile> state = open(path);
      ASSERT_TRUE(state) << state.error().message;
      EXPECT_TRUE(state->Seen(a1) || state->Seen(a2));
      state->Replace("A", "release", c.keys);
      EXPECT_THAT(state->Save(), Succeeds());
      EXPECT_THAT(state->Save(), Succeeds()) << "a second save has nothing new";
    }
    const struct stat after = statOf(path);
    const bool same_file = before.st_ino == after.st_ino &&
                           before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
    EXPECT_EQ(!same_file, c.rewritten);
    if (!c.rewritten) {
      EXPECT_EQ(ReadFile(path), c.content);
    }
  }
}

TEST(StateFile, ReadsCrlfLinesAsTheSameKeysAndWritesLf) {
  TempDir dir;
  const std::string path = dir / "state";
  const std::string a1 = releaseKey("A", "a1");
  const std::string b1 = StateKey("B", "commit", "", "b", kWhen);
  WriteFile(path, "# ghfeed state 1\r\n" + a1 + "\r\n" + b1 + "\r\n");
  {
    Result<StateFile> state = open(path);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_TRUE(state->Seen(a1));
    state->Replace("A", "release", {releaseKey("A", "a2")});
    EXPECT_THAT(state->Save(), Succeeds());
  }
  EXPECT_EQ(ReadFile(path), std::string(kHeader) + b1 + "\n" + releaseKey("A", "a2") + "\n");
}

TEST(StateFile, MatchesALongKeyAnOlderRunWroteWhole) {
  TempDir dir;
  const std::string path = dir / "state";
  const std::string link = "https://h/" + std::string(5000, 'x');
  const std::string whole = "A\trelease\tlink\t" + link;
  WriteFile(path, std::string(kHeader) + whole + "\n");
  const std::string key = StateKey("A", "release", link, "", kWhen);
  {
    Result<StateFile> state = open(path);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_TRUE(state->Seen(key)) << "an entry seen before is not new again";
    state->Replace("A", "release", {key});
    EXPECT_THAT(state->Save(), Succeeds());
  }
  EXPECT_EQ(ReadFile(path), std::string(kHeader) + key + "\n");
}

TEST(StateFile, SavingKeepsThePermissionBits) {
  TempDir dir;
  const std::string path = dir / "state";
  WriteFile(path, "");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  {
    Result<StateFile> state = open(path, "F", "commit");
    ASSERT_TRUE(state);
    state->Replace("F", "commit", {StateKey("F", "commit", "L", "", kWhen)});
    EXPECT_THAT(state->Save(), Succeeds());
  }
  EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
}

TEST(StateFile, RefusesAFileItCannotParse) {
  struct Case {
    std::string content;
    std::string reason; // after "parse PATH:"
  };
  const std::string good = "F\trelease\tlink\tL\n";
  const Case cases[] = {
      {"everything is new\n", "1: not a ghfeed state file"},
      {"# ghfeed state 2\n", "1: not a ghfeed state file"},
      {std::string(kHeader) + good + "F\trelease\tlink\tL", "3: line not ended"},
      {std::string(kHeader) + "F\trelease\tlink\n", "2: too few fields"},
      {std::string(kHeader) + "\n", "2: too few fields"},
      {std::string(kHeader) + "F\trelease\tlink\tL\textra\n", "2: bad link key"},
      {std::string(kHeader) + "F\trelease\tlink\t\n", "2: bad link key"},
      {std::string(kHeader) + "F\tpush\tlink\tL\n", "2: unknown run"},
      {std::string(kHeader) + "\trelease\tlink\tL\n", "2: no feed address"},
      {std::string(kHeader) + "F\trelease\thash\tL\n", "2: unknown key kind"},
      {std::string(kHeader) + "F\trelease\tentry\tT\t12\n", "2: bad entry key"},
      {std::string(kHeader) + "F\trelease\tentry\tT\n", "2: bad entry key"},
      {std::string(kHeader) + "F\trelease\tentry\tT\t1.000000000\tx\n", "2: bad entry key"},
      {std::string(kHeader) + "F\trelease\tlink\ta\\qb\n", "2: bad escape"},
      {std::string(kHeader) + "F\trelease\tlink\ta\\\n", "2: bad escape"},
      {std::string(kHeader) + "F\trelease\tlink\ta\rb\n", "2: bad escape"},
      // A line with no tab between keys is never read as part of the next one.
      {std::string(kHeader) + good + "no tabs\n" + good, "3: too few fields"},
      // The first faulty line is named, whatever comes after it.
      {std::string(kHeader) + good + good + "F\trelease\tlink\t\\x\n" + "x\n", "4: bad escape"},
      // A backslash that escapes another is no fault; a carriage return is one only when it
      // ends no line.
      {std::string(kHeader) + "F\trelease\tlink\t\\\\\\n\r\n" + "F\r\n", "3: too few fields"},
      {std::string(kHeader) + "F\trelease\tlink\tL\r\r\n", "2: bad escape"},
      {"# ghfeed state 1\r\n" + good + "F\trelease\tlink\tL\r", "3: line not ended"},
  };
  TempDir dir;
  const std::string path = dir / "state";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(path, c.content);
    EXPECT_THAT(open(path), FailsWith("parse " + path + ":" + c.reason));
    EXPECT_EQ(ReadFile(path), c.content) << "left as it was";
  }
}

TEST(StateFile, RefusesWhatItCannotRead) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "state").c_str(), 0700), 0);
  EXPECT_THAT(open(dir / "state"), FailsWith("open " + dir / "state" + ": is a directory"));
  EXPECT_THAT(open(dir / "missing/state"),
              FailsWith("lock " + dir / "missing/state.lock" + ": no such file or directory"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_THAT(open(dir / "fifo"), FailsWith("open " + dir / "fifo" + ": not a regular file"));
}

TEST(StateFile, SaveReadsTheFileAgainAndFailsOnWhatAHandBroke) {
  TempDir dir;
  const std::string path = dir / "state";
  const std::string a1 = releaseKey("A", "a1");
  const std::string b1 = releaseKey("B", "b1");
  Result<StateFile> a = open(path, "A");
  ASSERT_TRUE(a);
  {
    // A run of another feed saves meanwhile; its keys stay when this one saves.
    Result<StateFile> b = open(path, "B");
    ASSERT_TRUE(b);
    b->Replace("B", "release", {b1});
    EXPECT_THAT(b->Save(), Succeeds());
  }
  a->Replace("A", "release", {a1});
  EXPECT_THAT(a->Save(), Succeeds());
  EXPECT_EQ(ReadFile(path), std::string(kHeader) + b1 + "\n" + a1 + "\n");

  WriteFile(path, "broken\n");
  a->Replace("A", "release", {});
  EXPECT_THAT(a->Save(), FailsWith("parse " + path + ":1: not a ghfeed state file"));
  EXPECT_EQ(ReadFile(path), "broken\n");
}

TEST(StateFile, AFeedStaysLockedUntilDroppedAndOtherFeedsDoNotWait) {
  TempDir dir;
  const std::string path = dir / "state";
  std::optional<Result<StateFile>> a(open(path, "A"));
  ASSERT_TRUE(*a);
  // Another feed opens at once (a feed locked for a whole fetch holds up no other feed).
  std::future<bool> other =
      std::async(std::launch::async, [&path] { return open(path, "B").has_value(); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(other.get());
  // The same feed waits until the first lets go of it.
  std::future<bool> second =
      std::async(std::launch::async, [&path] { return open(path, "A").has_value(); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  a.reset();
  EXPECT_TRUE(second.get());
}

TEST(StateFile, RunsOfBothFeedsOfARepositoryLockThemInOneOrder) {
  TempDir dir;
  const std::string path = dir / "state";
  // Opened in the two orders at once, over and over: the locks are taken in one order, so
  // neither waits forever for the other.
  const auto both = [&path](bool reversed) {
    for (int round = 0; round < 200; ++round) {
      auto list = reversed ? feeds({{"R", "commit"}, {"R", "release"}})
                           : feeds({{"R", "release"}, {"R", "commit"}});
      if (!StateFile::Open(path, list)) {
        return false;
      }
    }
    return true;
  };
  std::future<bool> one = std::async(std::launch::async, both, false);
  std::future<bool> other = std::async(std::launch::async, both, true);
  ASSERT_EQ(one.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(one.get());
  EXPECT_TRUE(other.get());
}

} // namespace
