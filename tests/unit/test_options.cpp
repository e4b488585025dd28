#include "options.hpp"

#include <vector>

#include "test_support.hpp"

namespace {

using test_support::FailsWith;

// A table of every kind, shaped like the program's own.
constexpr OptionSpec kTable[] = {
    {"u", OptionKind::Text, "address", ""},
    {"r", OptionKind::Bool, "release run", ""},
    {"all", OptionKind::Bool, "both runs", ""},
    {"n", OptionKind::Int, "limit", "1"},
    {"o", OptionKind::Text, "output directory", ""},
    // Later options: hidden from the usage screen, parsed the same way.
    {"timeout", OptionKind::Seconds, "", "", true},
    {"retry", OptionKind::Int, "", "", true, 0},
    {"json", OptionKind::Bool, "", "", true},
};

struct Values {
  std::string u;
  bool r = false;
  bool all = false;
  std::int32_t n = 1;
  std::string o;
};

Result<ParsedOptions> parse(std::vector<std::string_view> args) {
  return ParseOptions(kTable, args);
}

TEST(ParseOptions, ReadsValues) {
  struct Case {
    std::vector<std::string_view> args;
    Values expected;
  };
  const Case cases[] = {
      {{}, {"", false, false, 1, ""}},
      // Dash forms and "=" values.
      {{"-u", "R", "-r"}, {"R", true, false, 1, ""}},
      {{"--u=R", "--all"}, {"R", false, true, 1, ""}},
      {{"-u=a=b", "-o="}, {"a=b", false, false, 1, ""}},
      {{"-u", "-r"},
       {"-r", false, false, 1, ""}}, // a text option takes the next argument whatever it is
      {{"-o", ""}, {}},
      // Boolean words.
      {{"-r=1", "-all=t"}, {"", true, true, 1, ""}},
      {{"-r=T", "-all=TRUE"}, {"", true, true, 1, ""}},
      {{"-r=true", "-all=True"}, {"", true, true, 1, ""}},
      {{"-r", "-r=0", "-all", "-all=f"}, {}},
      {{"-r", "-r=F", "-all", "-all=FALSE"}, {}},
      {{"-r", "-r=false", "-all", "-all=False"}, {}},
      // The options end at a non-option, a lone dash and "--".
      {{"-u", "R", "extra", "-all"}, {"R", false, false, 1, ""}},
      {{"-u", "R", "--", "-all"}, {"R", false, false, 1, ""}},
      {{"-u", "R", "-", "-all"}, {"R", false, false, 1, ""}},
      {{"-u", "R", "", "-all"}, {"R", false, false, 1, ""}},
      {{"-u", "R", "-r", "false", "-all"},
       {"R", true, false, 1, ""}}, // a boolean never takes the next one
      // The last value wins.
      {{"-u", "A", "-u", "B", "-n", "2", "--n=3"}, {"B", false, false, 3, ""}},
      // Text is taken byte for byte.
      {{"-u", " R\t\xff "}, {" R\t\xff ", false, false, 1, ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result<ParsedOptions> parsed = parse(c.args);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_FALSE(parsed->help_requested);
    const OptionValues &v = parsed->values;
    EXPECT_EQ(v.Text("u"), c.expected.u);
    EXPECT_EQ(v.Flag("r"), c.expected.r);
    EXPECT_EQ(v.Flag("all"), c.expected.all);
    EXPECT_EQ(v.Number("n"), c.expected.n);
    EXPECT_EQ(v.Text("o"), c.expected.o);
  }
}

TEST(ParseOptions, ReadsIntegerLiterals) {
  struct Case {
    std::string_view literal;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+3", 3},
      {"-3", -3},
      {"010", 8},
      {"0_7", 7},
      {"00", 0},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x_1F", -31},
      {"0o17", 15},
      {"0O_7", 7},
      {"0b1010", 10},
      {"0B_1_0", 2},
      {"1_000", 1000},
      {"1_2_3", 123},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0x7fffffff", 2147483647},
      {"-0x80000000", -2147483647 - 1},
      {"017777777777", 2147483647}, // the largest value, in octal
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.literal);
    const Result<ParsedOptions> parsed = parse({"-n", c.literal});
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->values.Number("n"), c.expected);
  }
}

TEST(ParseOptions, RefusesBadCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view message;
  };
  const Case cases[] = {
      // Bad syntax: the whole argument.
      {{"---u", "R"}, "bad flag syntax: ---u"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      // Unknown names: one dash, no value, case-sensitive.
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-U"}, "flag provided but not defined: -U"},
      {{"-helpme"}, "flag provided but not defined: -helpme"},
      {{"-u", "R", "-x", "-h"}, "flag provided but not defined: -x"}, // the first fault wins
      // Boolean values.
      {{"-r=yes"}, R"(invalid boolean value "yes" for -r: parse error)"},
      {{"-r="}, R"(invalid boolean value "" for -r: parse error)"},
      {{"-all=tRUE"}, R"(invalid boolean value "tRUE" for -all: parse error)"},
      {{"-r=\n"}, R"(invalid boolean value "\n" for -r: parse error)"},
      // Missing values.
      {{"-u"}, "flag needs an argument: -u"},
      {{"-u", "R", "--n"}, "flag needs an argument: -n"},
      // Integer literals.
      {{"-n", "08"}, R"(invalid value "08" for flag -n: parse error)"},
      {{"-n", "2147483648"}, R"(invalid value "2147483648" for flag -n: value out of range)"},
      {{"-n", "-2147483649"}, R"(invalid value "-2147483649" for flag -n: value out of range)"},
      {{"-n", "020000000000"}, R"(invalid value "020000000000" for flag -n: value out of range)"},
      {{"-n", "0x80000000"}, R"(invalid value "0x80000000" for flag -n: value out of range)"},
      {{"-n", "99999999999999999999"},
       R"(invalid value "99999999999999999999" for flag -n: value out of range)"},
      // A text that is no literal is a parse error even where its digits
      // overflow.
      {{"-n", "99999999999999999999x"},
       R"(invalid value "99999999999999999999x" for flag -n: parse error)"},
      {{"-n", ""}, R"(invalid value "" for flag -n: parse error)"},
      {{"-n", "+"}, R"(invalid value "+" for flag -n: parse error)"},
      {{"-n", "+-1"}, R"(invalid value "+-1" for flag -n: parse error)"},
      {{"-n", " 1"}, R"(invalid value " 1" for flag -n: parse error)"},
      {{"-n", "1.5"}, R"(invalid value "1.5" for flag -n: parse error)"},
      {{"-n", "1e3"}, R"(invalid value "1e3" for flag -n: parse error)"},
      {{"-n", "0x"}, R"(invalid value "0x" for flag -n: parse error)"},
      {{"-n", "0b2"}, R"(invalid value "0b2" for flag -n: parse error)"},
      {{"-n", "0o8"}, R"(invalid value "0o8" for flag -n: parse error)"},
      {{"-n", "0xg"}, R"(invalid value "0xg" for flag -n: parse error)"},
      {{"-n", "_1"}, R"(invalid value "_1" for flag -n: parse error)"},
      {{"-n", "1_"}, R"(invalid value "1_" for flag -n: parse error)"},
      {{"-n", "1__0"}, R"(invalid value "1__0" for flag -n: parse error)"},
      {{"-n", "0x__1"}, R"(invalid value "0x__1" for flag -n: parse error)"},
      {{"-n", "0x_"}, R"(invalid value "0x_" for flag -n: parse error)"},
      {{"-n", "-_1"}, R"(invalid value "-_1" for flag -n: parse error)"},
      {{"-n", "１"}, R"(invalid value "１" for flag -n: parse error)"}, // a full-width digit
      {{"-n", "-all"}, R"(invalid value "-all" for flag -n: parse error)"},
      // Hidden options give the same messages.
      {{"--json=yes"}, R"(invalid boolean value "yes" for -json: parse error)"},
      {{"-retry"}, "flag needs an argument: -retry"},
      {{"-retry", "-1"}, R"(invalid value "-1" for flag -retry: value out of range)"},
      {{"-retry", "x"}, R"(invalid value "x" for flag -retry: parse error)"},
      {{"-timeout", "0"}, R"(invalid value "0" for flag -timeout: value out of range)"},
      {{"-timeout", "0.0000"}, R"(invalid value "0.0000" for flag -timeout: value out of range)"},
      {{"-timeout", "2147484"}, R"(invalid value "2147484" for flag -timeout: value out of range)"},
      {{"-timeout", "."}, R"(invalid value "." for flag -timeout: parse error)"},
      {{"-timeout", ""}, R"(invalid value "" for flag -timeout: parse error)"},
      {{"-timeout", "-1"}, R"(invalid value "-1" for flag -timeout: parse error)"},
      {{"-timeout", "1e3"}, R"(invalid value "1e3" for flag -timeout: parse error)"},
      {{"-timeout", "1.2.3"}, R"(invalid value "1.2.3" for flag -timeout: parse error)"},
      {{"-timeout", " 1"}, R"(invalid value " 1" for flag -timeout: parse error)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_THAT(parse(c.args), FailsWith(std::string(c.message)));
  }
}

TEST(ParseOptions, ReadsSecondsAndLimitedIntegers) {
  struct Case {
    std::vector<std::string_view> args;
    std::int64_t milliseconds;
    std::int32_t retry;
    bool json;
  };
  const Case cases[] = {
      {{}, 0, 0, false},
      {{"-timeout", "1"}, 1000, 0, false},
      {{"--timeout=0.5", "-retry=0"}, 500, 0, false},
      {{"-timeout", ".25", "-retry", "3", "-json"}, 250, 3, true},
      {{"-timeout", "2.", "--json=false"}, 2000, 0, false},
      {{"-timeout", "0.0001"}, 1, 0, false},    // rounded up: never 0, which means none
      {{"-timeout", "1.0019"}, 1002, 0, false}, // rounded up past the millisecond
      {{"-timeout", "007"}, 7000, 0, false},
      {{"-timeout", "2147483.647"}, 2147483647, 0, false}, // the longest there is
      {{"-retry", "0x10"}, 0, 16, false},                  // any integer literal
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result<ParsedOptions> parsed = parse(c.args);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->values.Milliseconds("timeout"), c.milliseconds);
    EXPECT_EQ(parsed->values.Number("retry"), c.retry);
    EXPECT_EQ(parsed->values.Flag("json"), c.json);
  }
}

TEST(ParseOptions, AsksForHelp) {
  const std::vector<std::string_view> cases[] = {
      {"-h"},
      {"-help"},
      {"--help"},
      {"--h"},
      {"-help=x"},
      {"-h="},
      {"-u", "R", "-n", "5", "-h"}, // options before it are fine
      {"-h", "-x"},                 // what follows it is not read
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result<ParsedOptions> parsed = parse(args);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(parsed->help_requested);
  }
}

TEST(UsageScreen, ListsOptionsInByteOrderWithTheirDefaults) {
  constexpr OptionSpec kMixed[] = {
      {"zeta", OptionKind::Text, "a text\nin two lines", "two \"words\""},
      {"b", OptionKind::Bool, "short boolean", ""},
      {"B", OptionKind::Bool, "upper case sorts first", "true"},
      {"ab", OptionKind::Bool, "two-letter boolean", ""},
      {"a", OptionKind::Int, "number with no default shown", ""},
      {"c", OptionKind::Int, "number", "-0x10"},
  };
  EXPECT_EQ(UsageScreen("./prog name", kMixed),
            "Usage of ./prog name:\n"
            "  -B\tupper case sorts first (default true)\n"
            "  -a int\n"
            "    \tnumber with no default shown\n"
            "  -ab\n"
            "    \ttwo-letter boolean\n"
            "  -b\tshort boolean\n"
            "  -c int\n"
            "    \tnumber (default -0x10)\n"
            "  -zeta string\n"
            "    \ta text\n"
            "    \tin two lines (default \"two \\\"words\\\"\")\n");
}

TEST(UsageScreen, LeavesHiddenOptionsOut) {
  constexpr OptionSpec kWithHidden[] = {
      {"a", OptionKind::Bool, "shown", ""},
      {"b", OptionKind::Text, "hidden", "x", true},
      {"c", OptionKind::Seconds, "hidden", "", true},
  };
  EXPECT_EQ(UsageScreen("p", kWithHidden), "Usage of p:\n  -a\tshown\n");
}

TEST(OptionValues, StartFromTheDefaults) {
  constexpr OptionSpec kDefaults[] = {
      {"t", OptionKind::Text, "", "text"},
      {"f", OptionKind::Bool, "", "true"},
      {"i", OptionKind::Int, "", "0x10"},
      {"e", OptionKind::Int, "", ""},
  };
  const Result<ParsedOptions> parsed = ParseOptions(kDefaults, {});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->values.Text("t"), "text");
  EXPECT_TRUE(parsed->values.Flag("f"));
  EXPECT_EQ(parsed->values.Number("i"), 16);
  EXPECT_EQ(parsed->values.Number("e"), 0);
}

} // namespace

namespace {

std::optional<std::string> refuseX(std::string_view value) {
  if (value.find('x') != std::string_view::npos) {
    return "holds an x";
  }
  return std::nullopt;
}

std::string hideValue(std::string_view) { return "***"; }

constexpr OptionSpec kChecked[] = {
    {"plain", OptionKind::Text, "", "", true, INT32_MIN, INT32_MAX, refuseX},
    {"secret", OptionKind::Text, "", "", true, INT32_MIN, INT32_MAX, refuseX, hideValue},
    {"few", OptionKind::Int, "", "", true, 0, 10},
};

TEST(ParseOptions, ChecksValuesByTheTable) {
  struct Case {
    std::vector<std::string_view> args;
    const char *expected; // the message, or "" when the line is taken
  };
  const Case cases[] = {
      {{"-plain", "abc", "-few", "10"}, ""},
      {{"-plain", "axe"}, R"(invalid value "axe" for flag -plain: holds an x)"},
      // A value that may hold a password shows as the table says.
      {{"--secret=x"}, R"(invalid value "***" for flag -secret: holds an x)"},
      // The first refusal wins, as any bad value does.
      {{"-few", "11", "-plain", "x"}, R"(invalid value "11" for flag -few: value out of range)"},
      {{"-few", "-1"}, R"(invalid value "-1" for flag -few: value out of range)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result<ParsedOptions> parsed = ParseOptions(kChecked, c.args);
    if (std::string_view(c.expected).empty()) {
      EXPECT_TRUE(parsed) << parsed.error().message;
    } else {
      EXPECT_THAT(parsed, FailsWith(c.expected));
    }
  }
}

TEST(ParseOptions, KeepsWhereEachTextValueStands) {
  const std::vector<std::string_view> args = {"-plain", "one", "--plain=two", "-few", "1"};
  const Result<ParsedOptions> parsed = ParseOptions(kChecked, args);
  ASSERT_TRUE(parsed);
  const std::vector<std::string_view> &sources = parsed->values.Sources("plain");
  ASSERT_EQ(sources.size(), 2u);
  // Views into the arguments themselves, so that the memory they stand in can be blanked.
  EXPECT_EQ(sources[0].data(), args[1].data());
  EXPECT_EQ(sources[1], "two");
  EXPECT_EQ(sources[1].data(), args[2].data() + 8);
  EXPECT_TRUE(parsed->values.Sources("secret").empty());
}

} // namespace
